// SPDX-License-Identifier: GPL-3.0-or-later
// Packs model files into one password-protected zip archive: each entry
// deflated and encrypted with AES-256 (WinZip AE-2), as libzip writes it.
//
// usage: velorin_model_archiver PASSWORD_FILE OUT.zip ENTRY=FILE...
// The password is read from a file so that it never shows in a command line
// or a build log.

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// Packs the files named on the command line into one encrypted zip through libzip, reading the
// password first so that nothing is created without one. The archive is built under a temporary
// name beside the target and renamed only after it closes without error, so a failed run leaves an
// earlier archive as it was. Any failure ends the run with a non-zero status.
bool readFile(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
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
    // Clears what an interrupted run may have left under this name.
    std::remove(partial.c_str());
    int status = 0;
    zip_t* zip = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &status);
    if (!zip) {
        std::cerr << "velorin_model_archiver: cannot create " << partial << "\n";
        return 1;
    }
    bool ok = true;
    for (int i = 3; i < argc && ok; ++i) {
        const std::string argument = argv[i];
        const auto eq = argument.find('=');
        // The first '=' splits the argument, so a path may hold more of them: "a=b=c" stores file
        // "b=c" as entry "a". An empty entry name is refused.
        if (eq == std::string::npos || eq == 0) {
            std::cerr << "velorin_model_archiver: bad entry " << argument << "\n";
            ok = false;
            break;
        }
        const std::string entry = argument.substr(0, eq);
        zip_source_t* source = zip_source_file(zip, argument.substr(eq + 1).c_str(), 0, -1);
        if (!source) {
            std::cerr << "velorin_model_archiver: cannot read " << argument.substr(eq + 1) << "\n";
            ok = false;
            break;
        }
        // A repeated entry name replaces the earlier one instead of failing.
        const zip_int64_t index = zip_file_add(zip, entry.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // libzip owns the source only once the add succeeds, so a failed add leaves it to be freed
        // here.
        if (index < 0) zip_source_free(source);
        ok = index >= 0 && zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) == 0 &&
             zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password.c_str()) == 0;
        if (!ok) std::cerr << "velorin_model_archiver: cannot add " << entry << ": " << zip_strerror(zip) << "\n";
    }
    if (!ok) {
        zip_discard(zip);
        std::remove(partial.c_str());
        return 1;
    }
    // Deflating, encrypting and writing happen in this call. When it fails the handle stays open,
    // hence the discard below.
    if (zip_close(zip) != 0) {
        std::cerr << "velorin_model_archiver: cannot write " << partial << ": " << zip_strerror(zip) << "\n";
        zip_discard(zip);
        std::remove(partial.c_str());
        return 1;
    }
    if (std::rename(partial.c_str(), out.c_str()) != 0) {
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
