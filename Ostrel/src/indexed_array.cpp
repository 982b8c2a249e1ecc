/*
 * Keeps a compressed row index: setting the size leaves n empty rows, and sorting orders the
 * entries inside each row without moving any row boundary.
 */
#include "ostrel/indexed_array.h"

#include <algorithm>
#include <cassert>

namespace Com {

void CIndexedArray::InitializeSize(unsigned int n) {
  index.assign(n + 1, 0);
  entries.clear();
}

void CIndexedArray::Sort() {
  if (index.empty()) return;
  const std::size_t n = index.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned int is = index[i];
    const unsigned int ie = index[i + 1];
    if (is == ie) continue;
    assert(is < ie);
    std::sort(entries.begin() + is, entries.begin() + ie);
  }
}

}  // namespace Com
