// Host stand-in for the per-module debug mask service. The mask for a tag is
// read from the environment variable ZORVLOG_MASK_<tag> (decimal, or hex with
// 0x; the low seven bits count); 0 when unset. The answer is also stored in the
// mask byte the caller passes, so a module that checks its byte first asks
// only once.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int __zorvlog_init_mask(const char* tag, int level, signed char* mask);

// Host only: how many times the service has been asked, for tests.
unsigned __zorvlog_query_count(void);

#ifdef __cplusplus
}
#endif
