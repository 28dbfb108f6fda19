// The engine's filtered reductions, where the engine has them: the rows
// with the filter on are built when ImageRetriever has
// setReductionFilter(bool), and left out (with a line saying so) when it has
// not, so this benchmark builds against an engine either way.
#pragma once

#include <type_traits>
#include <utility>

#include "ImageRetriever.h"

namespace bench {

template <typename Retriever, typename = void>
struct HasReductionFilter : std::false_type {};
template <typename Retriever>
struct HasReductionFilter<
    Retriever, std::void_t<decltype(std::declval<Retriever&>().setReductionFilter(true))>>
    : std::true_type {};

constexpr bool kHaveReductionFilter = HasReductionFilter<ImageRetriever>::value;

// Turns the filter on or off; false when the engine has no such setting.
template <typename Retriever>
bool setReductionFilter(Retriever& retriever, bool on) {
    if constexpr (HasReductionFilter<Retriever>::value) {
        static_cast<void>(retriever.setReductionFilter(on));
        return true;
    } else {
        static_cast<void>(retriever);
        static_cast<void>(on);
        return false;
    }
}

}  // namespace bench
