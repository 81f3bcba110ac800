// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DataCategory.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace velorin::DataCategory {
namespace {

// Converts byte arrays to and from other forms: AES-256-CBC ciphertext, Base32, Base64,
// hexadecimal, COBS framing, and zlib or gzip streams, with a SHA-1 digest and a few byte helpers
// beside them. The functions are independent and share no mutable state. Each takes its whole
// input and returns a new result, and those that can detect a failure return nothing instead of
// partial output. The four compression functions at the end only choose parameters for the two
// zlib loops above them.
constexpr char base32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::size_t growStep = 16384;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Fits the key text to exactly 32 bytes: a 5-byte key is followed by 27 zeros, and a longer one
// counts by its first 32 bytes alone. Encryption and decryption must both use this.
void keyBytes(std::string_view key, unsigned char out[32]) {
    for (std::size_t i = 0; i < 32; ++i) out[i] = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
}

std::optional<Bytes> deflateWith(const Bytes& data, int level, int windowBits) {
    if (data.empty()) return data;
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    Bytes out(growStep);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        // total_out is the write position. The pointer is set again on each pass because growing
        // the vector may move its storage.
        if (z.total_out >= out.size()) out.resize(out.size() + growStep);
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        // Z_FINISH gives Z_OK while output space runs out and Z_STREAM_END once everything is
        // written, which is what ends the loop.
        rc = deflate(&z, Z_FINISH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<Bytes> inflateWith(const Bytes& data, int windowBits) {
    if (data.empty()) return data;
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return std::nullopt;
    // The first guess is one and a half times the input, and later growth adds half again. For 100
    // bytes, half is 51, the buffer starts at 151 and grows by 51. The added 1 keeps the step
    // above zero.
    std::size_t half = data.size() / 2 + 1;
    Bytes out(data.size() + half);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.total_out >= out.size()) out.resize(out.size() + half);
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        rc = inflate(&z, Z_SYNC_FLUSH);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended before the stream did
        // Input is left over, so more output room is worth another pass.
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace

Bytes fromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::optional<Bytes> AES256EncryptWithKey(const Bytes& data, std::string_view key) {
    unsigned char k[32], iv[16];
    keyBytes(key, k);
    if (RAND_bytes(iv, sizeof iv) != 1) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv) != 1) return std::nullopt;
    // Padding adds 1 to 16 bytes, so this is enough: 20 bytes of data encrypt to 32, and 48 are
    // kept of the 52 reserved. The random IV goes first, where decryption looks for it.
    Bytes out(sizeof iv + data.size() + 16);
    std::copy(iv, iv + sizeof iv, out.begin());
    int n = 0, tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data() + sizeof iv, &n, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + sizeof iv + n, &tail) != 1) {
        return std::nullopt;
    }
    out.resize(sizeof iv + n + tail);
    return out;
}

std::optional<Bytes> AES256DecryptWithKey(const Bytes& data, std::string_view key) {
    // The shortest valid message is a 16-byte IV and one 16-byte block, as even empty data is
    // padded to a full block.
    if (data.size() < 32 || (data.size() - 16) % 16 != 0) return std::nullopt;
    unsigned char k[32];
    keyBytes(key, k);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, data.data()) != 1) return std::nullopt;
    Bytes out(data.size());
    int n = 0, tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &n, data.data() + 16, static_cast<int>(data.size() - 16)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
        return std::nullopt;
    }
    out.resize(n + tail);
    return out;
}

// Gives the start and the length without the zero. For the bytes 5 6 0 7, offset 0 gives (0, 2),
// while offset 3 finds no zero and gives nothing.
std::optional<std::pair<std::size_t, std::size_t>> rangeOfNullTerminatedBytesFrom(const Bytes& data,
                                                                                   std::size_t offset) {
    for (std::size_t i = offset; i < data.size(); ++i) {
        if (data[i] == 0) return std::make_pair(offset, i - offset);
    }
    return std::nullopt;
}

std::string base32String(const Bytes& data) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (std::uint8_t byte : data) {
        // Bits already used drift out of the top of the buffer, and the masks keep them out of the
        // result.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += base32Alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // Leftover bits are filled with zeros on the right, and no "=" is added. The byte 0x66 gives
    // 01100 and 11000, hence "MY".
    if (bits > 0) out += base32Alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

std::optional<Bytes> dataWithBase32String(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // 1, 3 and 6 characters of a last group cannot come from whole bytes.
    std::size_t rest = text.size() % 8;
    if (rest == 1 || rest == 3 || rest == 6) return std::nullopt;
    Bytes out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a';
        else if (c >= '2' && c <= '7') v = c - '2' + 26;
        else return std::nullopt;
        buffer = (buffer << 5) | static_cast<unsigned>(v);
        bits += 5;
        // Bits short of a whole byte at the end are dropped: "MY" carries ten, giving 0x66 and two
        // unused.
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

std::string base64String(const Bytes& data) {
    // Four characters for each started group of three bytes. EVP_EncodeBlock also writes a closing
    // zero, which falls on the string's own terminator.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<Bytes> dataWithBase64String(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" reports 3, and taking off two
    // leaves the single byte "M".
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// Replaces each zero by the distance to the next one, so the output contains none: 11 22 00 33
// becomes 03 11 22 02 33. No closing delimiter is added.
Bytes encodeCOBS(const Bytes& data) {
    if (data.empty()) return {};
    Bytes out;
    out.reserve(data.size() + data.size() / 254 + 2);
    std::size_t codeAt = out.size();
    out.push_back(0);
    std::uint8_t code = 1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == 0) {
            out[codeAt] = code;
            codeAt = out.size();
            out.push_back(0);
            code = 1;
            continue;
        }
        out.push_back(data[i]);
        // A block holds at most 254 data bytes. Its code 0xFF means that no zero follows, so a new
        // block opens only if data remains.
        if (++code == 0xFF) {
            out[codeAt] = code;
            code = 1;
            if (i + 1 < data.size()) {
                codeAt = out.size();
                out.push_back(0);
            } else {
                return out;
            }
        }
    }
    out[codeAt] = code;
    return out;
}

std::optional<Bytes> decodeCOBS(const Bytes& data) {
    Bytes out;
    std::size_t i = 0;
    while (i < data.size()) {
        std::uint8_t code = data[i];
        // A zero cannot occur in encoded data, and a block must not reach past the end.
        if (code == 0 || i + code > data.size()) return std::nullopt;
        out.insert(out.end(), data.begin() + i + 1, data.begin() + i + code);
        i += code;
        // The zero between blocks is implied by a code below 0xFF. The last block has none after
        // it.
        if (code != 0xFF && i < data.size()) out.push_back(0);
    }
    return out;
}

std::optional<Bytes> zlibDeflate(const Bytes& data) { return deflateWith(data, 1, 15); }
std::optional<Bytes> zlibInflate(const Bytes& data) { return inflateWith(data, 15); }
std::optional<Bytes> gzipDeflate(const Bytes& data) { return deflateWith(data, Z_DEFAULT_COMPRESSION, 31); }
// For zlib, 15 is the largest window, 16 more selects the gzip wrapper, and 32 more on reading
// accepts either header.
std::optional<Bytes> gzipInflate(const Bytes& data) { return inflateWith(data, 15 + 32); }

// Two absent values are equal, but an absent one differs from an empty array.
bool bytesEqual(const std::optional<Bytes>& a, const std::optional<Bytes>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

std::string dataToHex(const Bytes& data) {
    std::string out;
    char part[3];
    for (std::uint8_t b : data) {
        std::snprintf(part, sizeof part, "%02X", b);
        out += part;
    }
    return out;
}

Bytes sha1(const Bytes& data) {
    Bytes out(SHA_DIGEST_LENGTH);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha1(), nullptr);
    return out;
}

// Keeps the low 32 bits, highest byte first: 258 gives 00 00 01 02 and -1 gives four FF bytes.
Bytes intToBytes(std::int64_t value) {
    auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

}  // namespace velorin::DataCategory
