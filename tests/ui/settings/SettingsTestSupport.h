// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the settings and update tests share: the main queue drained by the Qt
// event loop (MainQueueOnEventLoop.h), a resources folder of the
// test's own whose string table carries a release date the test chooses, and
// a loopback update service that the user defaults point at.

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/bundle/Bundle.h"
#include "platform/bundle/UserDefaults.h"
#include "platform/dispatch/Queue.h"
#include "support/LoopbackHttpsServer.h"
#include "ui/settings/models/UpdateRequest.h"
#include "ui/base/Resources.h"
#include "tests/ui/support/MainQueueOnEventLoop.h"
#include "BuildPaths.h"

namespace velorin::testing {

// The build's strings, palette and images in a temporary folder named by
// VELORIN_RESOURCES while it lives; the string table's "release_date" is
// `releaseDate` (left out when nothing).
class TempResources {
public:
    explicit TempResources(const std::optional<std::string>& releaseDate) {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/velorin-resources-XXXXXX";
        path_ = mkdtemp(pattern);
        const fs::path built = fs::path(VELORIN_BINARY_DIR) / "resources";
        fs::create_directories(fs::path(path_) / "strings");
        fs::copy(built / "palette.json", fs::path(path_) / "palette.json");
        fs::copy(built / "images", fs::path(path_) / "images", fs::copy_options::recursive);
        std::ifstream in(built / "strings" / "en.json");
        auto table = nlohmann::json::parse(in);
        if (releaseDate) table["release_date"] = *releaseDate;
        else table.erase("release_date");
        std::ofstream(fs::path(path_) / "strings" / "en.json") << table.dump(2);
        const char* old = std::getenv("VELORIN_RESOURCES");
        if (old) saved_ = old;
        setenv("VELORIN_RESOURCES", path_.c_str(), 1);
        ui::Resources::clearCache();
    }
    ~TempResources() {
        if (saved_) setenv("VELORIN_RESOURCES", saved_->c_str(), 1);
        else unsetenv("VELORIN_RESOURCES");
        ui::Resources::clearCache();
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> saved_;
};

// An HTTPS update service on loopback with a certificate of its own, which
// the standard user defaults name as the service and its trust file.
class LoopbackUpdateService {
public:
    explicit LoopbackUpdateService(const std::string& folder, std::string answer = "{}")
        : certificate("IP:127.0.0.1"), server(certificate, 200, std::move(answer)) {
        trustFile = folder + "/update-ca.pem";
        certificate.writePem(trustFile);
        pointDefaultsAt(server.baseUrl());
    }

    void pointDefaultsAt(const std::string& base) const {
        auto& defaults = bundle::UserDefaults::standard();
        defaults.setString(ui::kUpdateServiceBaseKey, base);
        defaults.setString(ui::kUpdateServiceTrustFileKey, trustFile);
    }

    test::SelfSignedCertificate certificate;
    test::LoopbackHttpsServer server;
    std::string trustFile;
};

}  // namespace velorin::testing
