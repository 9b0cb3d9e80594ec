#pragma once
// NumPy arrays and the working image: an H × W × 3 uint8 RGB array becomes a
// TBitmap (blue, green, red bytes) and back. The checks raise TypeError for
// what is not a uint8 array and ValueError for a shape the rules cannot take,
// before anything is allocated.

#include "imaging/TBitmap.h"

#include <pybind11/numpy.h>

namespace pybind11 {
class object;
}

namespace python {

// The RGB bytes of a picture array, checked as toBitmap checks it, as a
// C-contiguous array: the array itself, or a copy of another layout. Needs
// the GIL.
pybind11::array_t<std::uint8_t, pybind11::array::c_style>
checkedImage(const pybind11::object& image);

// The picture an array holds. TypeError unless it is a NumPy array of uint8;
// ValueError unless it is H × W × 3 with H, W ≥ 1 and at most the picture cap
// in all. A strided or Fortran-ordered array is copied once. Needs the GIL.
TBitmap toBitmap(const pybind11::object& image);
// The same into `into`, which keeps its pixels' memory when it has the
// array's size already (nothing is allocated, nothing cleared first).
void toBitmap(const pybind11::object& image, TBitmap& into);

// The array of a working image, H × W × 3 RGB.
pybind11::array_t<std::uint8_t> toArray(const TBitmap& image);

// An H × W bool array from one byte per pixel, row-major (nonzero is true).
pybind11::array_t<bool> toMask(const std::vector<std::uint8_t>& pixels, int width, int height);

// An H × W bool array, checked as toBitmap checks a picture (TypeError unless
// bool, ValueError unless 2-D and not empty), as a C-contiguous array.
pybind11::array_t<bool, pybind11::array::c_style> checkedMask(const pybind11::object& mask,
                                                              const char* what);

} // namespace python
