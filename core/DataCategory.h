// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte-data helpers: Base32, Base64, COBS, zlib and gzip, hexadecimal, SHA-1
// and AES-256. "Nothing" answers are std::nullopt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorin::DataCategory {

using Bytes = std::vector<std::uint8_t>;

Bytes fromText(std::string_view text);

// AES-256-CBC with PKCS#7 padding. The key is the key text's UTF-8 bytes cut
// or zero-padded to 32 bytes. Encryption puts a fresh random 16-byte IV in
// front of the ciphertext; decryption reads it from there.
std::optional<Bytes> AES256EncryptWithKey(const Bytes& data, std::string_view key);
std::optional<Bytes> AES256DecryptWithKey(const Bytes& data, std::string_view key);

// From the offset to the next zero byte (location, length).
std::optional<std::pair<std::size_t, std::size_t>> rangeOfNullTerminatedBytesFrom(const Bytes& data,
                                                                                   std::size_t offset);

// RFC 4648 Base32 without "=" padding; decoding also accepts lower case and
// trailing "=", and refuses other characters or an impossible length.
std::string base32String(const Bytes& data);
std::optional<Bytes> dataWithBase32String(std::string_view text);

std::string base64String(const Bytes& data);
std::optional<Bytes> dataWithBase64String(std::string_view text);

// Consistent-overhead byte stuffing (blocks of at most 254 data bytes).
Bytes encodeCOBS(const Bytes& data);
std::optional<Bytes> decodeCOBS(const Bytes& data);

// zlib at level 1; gzip at the default level. Inflating gzip also reads zlib.
// Nothing on a damaged or truncated stream; empty input stays empty.
std::optional<Bytes> zlibDeflate(const Bytes& data);
std::optional<Bytes> zlibInflate(const Bytes& data);
std::optional<Bytes> gzipDeflate(const Bytes& data);
std::optional<Bytes> gzipInflate(const Bytes& data);

bool bytesEqual(const std::optional<Bytes>& a, const std::optional<Bytes>& b);
std::string dataToHex(const Bytes& data);  // "%02X" per byte
Bytes sha1(const Bytes& data);
Bytes intToBytes(std::int64_t value);  // low 32 bits, most significant first

}  // namespace velorin::DataCategory
