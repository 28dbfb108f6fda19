// The host platform's own interface, beyond the Android names it stands in
// for: how buffers reach the GPU, the stand-ins' conversion threads, what
// they did, and the hooks tests use. One header each; this one includes
// them all.
#pragma once

#include <vizcrop_host/BufferImages.h>
#include <vizcrop_host/Stats.h>
#include <vizcrop_host/Stripes.h>
#include <vizcrop_host/TestHooks.h>
