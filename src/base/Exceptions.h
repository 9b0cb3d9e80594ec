#pragma once
// The error classes the program raises, each carrying one of the fixed
// message texts below. Handlers never catch them: the application object
// shows them in the error box and lets the program go on.

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

// The fixed message texts. A "%s" is filled in order by formatMessage().
namespace messages {
inline constexpr std::string_view kInvalidInteger = "'%s' is not a valid integer value";
inline constexpr std::string_view kAssignError = "Cannot assign a %s to a %s";
inline constexpr std::string_view kScanLineOutOfRange = "Scan line index out of range";
inline constexpr std::string_view kUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr std::string_view kCannotOpenFile = "Cannot open file %s";
inline constexpr std::string_view kCannotCreateFile = "Cannot create file %s";
inline constexpr std::string_view kStreamRead = "Stream read error";
inline constexpr std::string_view kInvalidBitmap = "Bitmap image is not valid";
inline constexpr std::string_view kInvalidIcon = "Icon image is not valid";
inline constexpr std::string_view kInvalidMetafile = "Metafile is not valid";
inline constexpr std::string_view kInvalidFloatOp = "Invalid floating point operation";
// What every program says when memory runs out, in place of the library's
// own name for it (std::bad_alloc).
inline constexpr std::string_view kOutOfMemory = "Out of memory";
} // namespace messages

// Fills each "%s" of the pattern with the next argument; a "%s" without an
// argument left stays as it is.
std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// The root of every error the program raises; the message is UTF-8.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}
    const std::string& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// A value that cannot be converted: a text that is no integer, or a picture
// that cannot become a bitmap.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A picture file that is not what its extension says, or has no known extension.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// An operation a picture cannot carry out, such as a row outside the image.
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened for reading.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A file that cannot be created or written.
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A file that ends before the structure being read from it.
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EMathError : public Exception {
public:
    using Exception::Exception;
};

// The floating-point unit's invalid-operation exception (0 / 0, the square
// root of a negative number).
class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError(std::string(messages::kInvalidFloatOp)) {}
};
