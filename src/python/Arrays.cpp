#include "python/Arrays.h"

#include "imaging/RedBlueSwap.h"
#include "pictures/PictureLimits.h"

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>

namespace py = pybind11;

namespace python {

namespace {

py::array asArray(const py::object& object, const char* what) {
    if (!py::isinstance<py::array>(object))
        throw py::type_error(std::string(what) + " must be a NumPy array, not " +
                             std::string(py::str(py::type::of(object).attr("__name__"))));
    return py::reinterpret_borrow<py::array>(object);
}

std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i)
        text += (i ? ", " : "") + std::to_string(array.shape(i));
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// Both sides at least 1 and the pixels within the cap every reader keeps.
void checkSize(const py::array& array, const char* what) {
    const py::ssize_t height = array.shape(0), width = array.shape(1);
    if (height < 1 || width < 1)
        throw py::value_error(std::string(what) + " is empty (shape " + shapeText(array) +
                              "): there is nothing to work on");
    if (!limits::fits(width, height)) throw py::value_error(limits::tooLargeMessage(width, height));
}

// Any one-byte unsigned dtype holds the bytes as uint8 holds them: the
// canonical object, a byte order given on it ('>u1'), a dtype with metadata.
bool holdsBytes(const py::dtype& dtype) {
    return dtype.kind() == 'u' && dtype.itemsize() == 1;
}

// A bool array's bytes as NumPy keeps them: one byte per element, any nonzero
// byte true (a view of other bytes as bool holds 2, 255 …).
bool holdsBools(const py::dtype& dtype) {
    return dtype.kind() == 'b' && dtype.itemsize() == 1;
}

} // namespace

TBitmap toBitmap(const py::object& image) {
    TBitmap bitmap;
    toBitmap(image, bitmap);
    return bitmap;
}

py::array_t<std::uint8_t, py::array::c_style> checkedImage(const py::object& image) {
    const py::array array = asArray(image, "image");
    if (!holdsBytes(array.dtype()))
        throw py::type_error("image must be an array of uint8 (RGB bytes), not " +
                             std::string(py::str(array.dtype())));
    if (array.ndim() != 3 || array.shape(2) != 3)
        throw py::value_error("image must be H x W x 3 (RGB), not of shape " + shapeText(array));
    checkSize(array, "image");
    // A C-contiguous array is read as it is; a view of another layout is
    // copied into rows once.
    if (array.flags() & py::array::c_style)
        return py::reinterpret_borrow<py::array_t<std::uint8_t, py::array::c_style>>(array);
    auto rows = py::array_t<std::uint8_t, py::array::c_style>::ensure(array);
    if (!rows) throw py::error_already_set();
    return rows;
}

void toBitmap(const py::object& image, TBitmap& bitmap) {
    const auto rows = checkedImage(image);
    const int height = int(rows.shape(0)), width = int(rows.shape(1));
    if (bitmap.width() != width || bitmap.height() != height) bitmap = TBitmap(width, height);
    py::gil_scoped_release released;
    imaging::swapRedBlue(rows.data(), bitmap.bits(), std::size_t(width) * std::size_t(height));
}

py::array_t<std::uint8_t> toArray(const TBitmap& image) {
    py::array_t<std::uint8_t> array(
        {py::ssize_t(image.height()), py::ssize_t(image.width()), py::ssize_t(3)});
    std::uint8_t* out = array.mutable_data();
    py::gil_scoped_release released;
    imaging::swapRedBlue(image.bits(), out,
                         std::size_t(image.width()) * std::size_t(image.height()));
    return array;
}

py::array_t<bool> toMask(const std::vector<std::uint8_t>& pixels, int width, int height) {
    py::array_t<bool> array({py::ssize_t(height), py::ssize_t(width)});
    bool* out = array.mutable_data();
    for (std::size_t i = 0; i < pixels.size(); ++i)
        out[i] = pixels[i] == 1;
    return array;
}

py::array_t<bool, py::array::c_style> checkedMask(const py::object& mask, const char* what) {
    const py::array array = asArray(mask, what);
    if (!holdsBools(array.dtype()))
        throw py::type_error(std::string(what) + " must be an array of bool, not " +
                             std::string(py::str(array.dtype())));
    if (array.ndim() != 2)
        throw py::value_error(std::string(what) + " must be H x W, not of shape " +
                              shapeText(array));
    checkSize(array, what);
    auto rows = py::array_t<bool, py::array::c_style>::ensure(array);
    if (!rows) throw py::error_already_set();
    return rows;
}

} // namespace python
