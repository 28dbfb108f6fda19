// Host stand-in for the native handle of a graphic buffer: a three-word header
// followed by numFds file descriptors and numInts integers.
#pragma once

typedef struct native_handle {
    int version;  // sizeof(native_handle_t)
    int numFds;
    int numInts;
    int data[0];
} native_handle_t;

typedef const native_handle_t* buffer_handle_t;
