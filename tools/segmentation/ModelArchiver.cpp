// SPDX-License-Identifier: GPL-3.0-or-later
// Packs model files into one password-protected zip archive (deflate with
// the traditional zip encryption, the form minizip's unzip reads).
//
// usage: velorin_model_archiver PASSWORD_FILE OUT.zip ENTRY=FILE...
// The password is read from a file so that it never shows in a command line
// or a build log.

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool readFile(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: velorin_model_archiver PASSWORD_FILE OUT.zip ENTRY=FILE...\n";
        return 2;
    }
    std::string password;
    if (!readFile(argv[1], password)) {
        std::cerr << "velorin_model_archiver: cannot read the password file\n";
        return 1;
    }
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    if (password.empty()) {
        std::cerr << "velorin_model_archiver: the password is empty\n";
        return 1;
    }
    const std::string out = argv[2];
    const std::string partial = out + ".partial";
    zipFile zip = zipOpen64(partial.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        std::cerr << "velorin_model_archiver: cannot create " << partial << "\n";
        return 1;
    }
    bool ok = true;
    for (int i = 3; i < argc && ok; ++i) {
        const std::string spec = argv[i];
        const auto eq = spec.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::cerr << "velorin_model_archiver: bad entry " << spec << "\n";
            ok = false;
            break;
        }
        const std::string entry = spec.substr(0, eq);
        std::string data;
        if (!readFile(spec.substr(eq + 1), data)) {
            std::cerr << "velorin_model_archiver: cannot read " << spec.substr(eq + 1) << "\n";
            ok = false;
            break;
        }
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                                static_cast<uInt>(data.size()));
        zip_fileinfo info{};
        ok = zipOpenNewFileInZip3_64(zip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_BEST_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                     password.c_str(), crc, data.size() >= 0xffffffffu ? 1 : 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok) std::cerr << "velorin_model_archiver: cannot write " << entry << "\n";
    }
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (!ok || std::rename(partial.c_str(), out.c_str()) != 0) {
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
