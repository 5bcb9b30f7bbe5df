// update_install_kind, update_download and update_apply. The two slow ones
// run on a worker; only files this program downloaded and verified are
// installed, and their digest is checked again first.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <boost/json/object.hpp>

#include "desktop/bridge/commands.h"
#include "desktop/updater/apply.h"
#include "desktop/updater/download.h"

namespace quarvel::desktop {

// The downloads verified in this run, by path, with their digests.
class VerifiedDownloads {
 public:
  void add(const std::filesystem::path& file, std::string sha256);
  std::optional<std::string> digest_of(const std::filesystem::path& file);
  void forget(const std::filesystem::path& file);

 private:
  std::mutex m_;
  std::map<std::filesystem::path, std::string> files_;
};

boost::json::object install_kind_answer(const InstallInfo& info);

// The download's path as the page gets it, or the failure text.
CommandReply run_update_download(const DownloadRequest& request, const ProgressSink& progress,
                                 VerifiedDownloads& verified, std::stop_token stop);
// "restart" or "quit", or the failure text.
CommandReply run_update_apply(const ApplyContext& context, const std::string& path, VerifiedDownloads& verified);

inline constexpr std::string_view kNotVerified =
    "this file was not downloaded and verified by this program; nothing was installed";
inline constexpr std::string_view kChangedSinceVerified =
    "the download has changed since it was verified; nothing was installed";

}  // namespace quarvel::desktop
