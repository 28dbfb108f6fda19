// A program outside the tree: the installed header, library and pkg-config
// file are all it has.
#include <ImageRetriever.h>

#include <cstdio>

int main() {
    ImageRetriever retriever;
    const bool ready = retriever.createGPUEnvironment(false);
    std::printf("createGPUEnvironment: %s\n", ready ? "true" : "false");
    return ready ? 0 : 1;
}
