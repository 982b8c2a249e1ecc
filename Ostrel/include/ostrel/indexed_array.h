// Compressed-row list of unsigned lists; hands block sparsity patterns to the matrices.
#ifndef OSTREL_INDEXED_ARRAY_H
#define OSTREL_INDEXED_ARRAY_H

#include <vector>

namespace Com {

// Row i is entries[index[i]] up to, not including, entries[index[i+1]].
class CIndexedArray {
public:
  // Makes a list of n empty rows (index = n+1 zeros, no entries).
  void InitializeSize(unsigned int n);
  // Sorts the entries of every row ascending; repeated entries stay.
  void Sort();

  std::vector<unsigned int> index;    // row starts, rows + 1 values from 0
  std::vector<unsigned int> entries;  // entries of all rows one after the other
};

}  // namespace Com

#endif
