#pragma once
// The file layer: the file interfaces (platform/host/file.h, shared with the host), the layer's error codes
// and the helpers that raise its errors.
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/common/error.h"
#include "core/common/message.h"
#include "platform/host/file.h"

// Control requests (IOCTL) take a caller's block whose first 64-bit word is a code of four ASCII characters
// in memory order: the first character in the lowest byte, the upper 32 bits zero ("GSEC" is 0x43455347).
constexpr uint64_t FileRequestCode(const char (&name)[5]) {
  return static_cast<uint64_t>(static_cast<uint8_t>(name[0])) |
         static_cast<uint64_t>(static_cast<uint8_t>(name[1])) << 8 |
         static_cast<uint64_t>(static_cast<uint8_t>(name[2])) << 16 |
         static_cast<uint64_t>(static_cast<uint8_t>(name[3])) << 24;
}

// Codes of the file layer (facility 0x4).
enum file_error_code : uint32_t {
  kFileErrorRead = 0x40001,
  kFileErrorEndOfFile = 0x40002,
  kFileErrorWrite = 0x40003,
  kFileErrorDiskFull = 0x40004,
  kFileErrorSeek = 0x40005,
  kFileErrorNoMemory = 0x40006,
  kFileErrorOpen = 0x40007,
  kFileErrorDelete = 0x40008,
  kFileErrorRename = 0x40009,
  kFileErrorCreate = 0x4000A,
  kFileErrorNotReady = 0x4000B,
  kFileErrorReadOnly = 0x4000C,
  kFileErrorCorrupted = 0x4000D,
  kFileErrorNotSupported = 0x4000E,
  kFileErrorCanceled = 0x4000F,
  kFileErrorNotFound = 0x40011,
  kFileErrorExists = 0x40013,
  kFileErrorAccessDenied = 0x40014,
  kFileErrorLock = 0x40017,
  kFileErrorBackup = 0x40019,
  kFileErrorRecover = 0x4001A,
  kFileErrorSecurityWrite = 0x40023,
};

// The location of a raising site of the file layer; its line tag is derived from the site, so every site
// has its own.
constexpr Common::SourceLocation FileSite(const char* file, const char* function, uint32_t line) {
  uint64_t tag = 0xcbf29ce484222325ull;
  for (const char* text : {file, function}) {
    for (const char* p = text; *p; ++p) tag = (tag ^ static_cast<uint8_t>(*p)) * 0x100000001b3ull;
  }
  return Common::SourceLocation{tag ^ line, file, function, line};
}

// Builds a file-layer error: `code` with the current catalogue's text of `message` at `location`.
Common::Error MakeFileError(uint32_t code, Common::MessageRef message, const Common::SourceLocation& location);

// Makes `reason` the cause of `error`, a freshly built error its caller alone holds; returns it.
Common::Error ChainFileError(Common::Error error, Common::Error reason);
// Puts `further` at the end of the chain of `error`, freshly built records its caller alone holds (the
// errno record of a failed system call included): a second failure reported behind the first and its
// causes. Returns it; where a record of the chain is shared, `further` is dropped.
Common::Error AppendFileError(Common::Error error, Common::Error further);

// Stores 0x4000E "The operation is not supported." at the given site, replacing any stored error.
void StoreNotSupported(file_object& object, const char* file, const char* function, uint32_t line);
