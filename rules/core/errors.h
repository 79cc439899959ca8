// Error numbers of the run's failures and their messages.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvik::err {

inline constexpr std::uint8_t IllegalFunctionCall = 5;
inline constexpr std::uint8_t OutOfMemory = 7;
inline constexpr std::uint8_t OutOfStringSpace = 14;
inline constexpr std::uint8_t DeviceTimeout = 24;
inline constexpr std::uint8_t DeviceFault = 25;
inline constexpr std::uint8_t OutOfPaper = 27;
inline constexpr std::uint8_t InternalError = 51;
inline constexpr std::uint8_t BadFileNameOrNumber = 52;
inline constexpr std::uint8_t FileNotFound = 53;
inline constexpr std::uint8_t BadFileMode = 54;
inline constexpr std::uint8_t FileAlreadyOpen = 55;
inline constexpr std::uint8_t DeviceIoError = 57;
inline constexpr std::uint8_t BadRecordLength = 59;
inline constexpr std::uint8_t DiskFull = 61;
inline constexpr std::uint8_t InputPastEnd = 62;
inline constexpr std::uint8_t BadRecordNumber = 63;
inline constexpr std::uint8_t BadFileName = 64;
inline constexpr std::uint8_t TooManyFiles = 67;
inline constexpr std::uint8_t DeviceUnavailable = 68;
inline constexpr std::uint8_t PermissionDenied = 70;
inline constexpr std::uint8_t DiskNotReady = 71;
inline constexpr std::uint8_t DiskMediaError = 72;
inline constexpr std::uint8_t PathFileAccessError = 75;
inline constexpr std::uint8_t PathNotFound = 76;
inline constexpr std::uint8_t Unprintable = 255;

/// The message of an error number; "Unprintable error" for numbers without one.
std::string_view message(std::uint8_t number);

/// A device or disk failure reported by the host (an errno value), as its
/// error number, or 0 when the code is no device failure.
std::uint8_t deviceFailure(int hostError);

// A file operation the host refused (an errno value), as its error number.
bool isLockConflict(int hostError);
bool isOutOfSpace(int hostError);
/// Opening an existing file; a line-input opening tells "not found" apart.
std::uint8_t openRefusal(int hostError, bool lineInput);
/// Creating a missing file for an opening.
std::uint8_t createRefusal(int hostError);
/// A read or write of an open file.
std::uint8_t transferFailure(int hostError);
/// Making written data durable.
std::uint8_t syncFailure(int hostError);
std::uint8_t closeFailure(int hostError);

}  // namespace talvik::err
