/*
 * Carries out the update steps for the page and turns their results into replies. A successful
 * download leaves its path and digest in VerifiedDownloads; applying accepts only a path found
 * there, hashes the file again and installs it only on a match.
 */
#include "desktop/bridge/update_commands.h"

#include "desktop/updater/sha256.h"
#include "desktop/updater/text.h"

namespace quarvel::desktop {
namespace fs = std::filesystem;
namespace json = boost::json;

void VerifiedDownloads::add(const fs::path& file, std::string sha256) {
  std::lock_guard lock(m_);
  // A repeated download to the same path replaces the earlier digest.
  files_[file] = std::move(sha256);
}

std::optional<std::string> VerifiedDownloads::digest_of(const fs::path& file) {
  std::lock_guard lock(m_);
  auto it = files_.find(file);
  if (it == files_.end()) return std::nullopt;
  // Returned as a copy, so the caller still holds the digest after the lock is released and the
  // entry erased.
  return it->second;
}

void VerifiedDownloads::forget(const fs::path& file) {
  std::lock_guard lock(m_);
  files_.erase(file);
}

json::object install_kind_answer(const InstallInfo& info) {
  json::object o;
  o["kind"] = install_kind_name(info.kind);
  o["prefix"] = info.prefix ? json::value(lossy_utf8(info.prefix->string())) : json::value(nullptr);
  return o;
}

CommandReply run_update_download(const DownloadRequest& request, const ProgressSink& progress,
                                 VerifiedDownloads& verified, std::stop_token stop) {
  auto r = download_update(request, progress, stop);
  if (auto* err = std::get_if<std::string>(&r)) return CommandReply::fail(*err);
  const fs::path& file = std::get<fs::path>(r);
  // Reached only on success, so a failed download adds no entry.
  verified.add(file, request.sha256);
  return CommandReply::of(json::value(lossy_utf8(file.string())));
}

CommandReply run_update_apply(const ApplyContext& context, const std::string& path, VerifiedDownloads& verified) {
  const fs::path file(path);
  // Only what update_download verified is installed, and only as it was then.
  auto expected = verified.digest_of(file);
  if (!expected) return CommandReply::fail(std::string(kNotVerified));
  auto now = sha256_of_file(file);
  // A file that cannot be hashed is treated like a changed one: its entry goes, and it must be
  // downloaded again before another attempt.
  if (!now || !digest_matches(*expected, *now)) {
    verified.forget(file);
    return CommandReply::fail(std::string(kChangedSinceVerified));
  }
  auto r = apply_update(context, file);
  // Dropped before the result is looked at, so one verification allows one install attempt,
  // whether it succeeds or fails.
  verified.forget(file);
  if (auto* err = std::get_if<std::string>(&r)) return CommandReply::fail(*err);
  return CommandReply::of(json::value(update_action_name(std::get<UpdateAction>(r))));
}

}  // namespace quarvel::desktop
