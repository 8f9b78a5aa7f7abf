#pragma once
// The one ordering of colour tables by use, and of the optimizer's lists.
#include <cstddef>
#include <utility>

namespace gif {

// Sorts items lo .. hi by key, largest first, with this exact quicksort. Which of several equal
// keys comes first depends on its steps, and with it the order of the colour tables in the
// files we write: every sort of colour entries or their records uses this one, so that the
// same file always comes out the same.
template <class Items, class Key>
void SortLargestFirst(Items& items, int lo, int hi, Key key)
{
    int i = lo;
    do {
        i = lo;
        int j = hi;
        const auto pivot = key(items[static_cast<std::size_t>((lo + hi) / 2)]);
        do {
            while (key(items[static_cast<std::size_t>(i)]) > pivot)
                ++i;
            while (key(items[static_cast<std::size_t>(j)]) < pivot)
                --j;
            if (i <= j) {
                std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            SortLargestFirst(items, lo, j, key);
        lo = i;
    } while (i < hi);
}

} // namespace gif
