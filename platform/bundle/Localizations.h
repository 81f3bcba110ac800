// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The localizations of the bundle (one string table strings/<tag>.json each)
// and the one that suits the user best.

#include <string>
#include <vector>

namespace velorin::bundle {

// The tags of the shipped string tables ("en"), sorted.
std::vector<std::string> localizations();

// The user's languages, most wanted first, as language tags: the list of
// LANGUAGE, then LC_ALL, LC_MESSAGES and LANG ("zh_CN.UTF-8" gives "zh-CN");
// the C and POSIX locales name no language.
std::vector<std::string> userLanguages();

// The first shipped tag that one of the user's languages asks for, in the
// user's order: a tag matches a language that equals it or begins with it
// and a "-" ("en" serves "en-US", "zh-Hans" serves "zh-Hans-CN"), without
// regard to case. When none matches: "en" when shipped, else the first
// shipped tag, else "en".
std::string preferredLocalization(const std::vector<std::string>& languages, const std::vector<std::string>& shipped);
std::string preferredLocalization();

}  // namespace velorin::bundle
