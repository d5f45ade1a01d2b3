// What the spreadsheet Xtra and its sibling libraries qevHttp and qevZip pass
// between them: C linkage, UTF-16 strings, and a read-only byte stream.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A library's version text: NUL-terminated UTF-16 from malloc; the receiver
// frees it with free().
typedef char16_t* QevBSTR;

// The loaded file. It stays the library's and is valid until its next load
// call or until the library is unloaded. Data is null only when Size is 0.
typedef struct QevStream {
  const uint8_t* Data;
  uint64_t Size;
} QevStream;

typedef void (*QevProgress)(int32_t value);

// qevHttp. loadHttp answers null when the download fails (no connection,
// an HTTP status other than 2xx, or more than the size limit).
typedef void (*QevGetVersionHttp)(QevBSTR* version);
typedef void (*QevInitHttp)(QevProgress progress);
typedef const QevStream* (*QevLoadHttp)(const char16_t* url);

// qevZip. loadZip answers null when the archive, the member or the password
// is wrong.
typedef void (*QevGetVersionZip)(QevBSTR* version);
typedef const QevStream* (*QevLoadZip)(const char16_t* zipFile, const char16_t* password, const char16_t* file);

#ifdef __cplusplus
}
#endif
