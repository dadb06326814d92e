/*
 * Checks for a newer program version on one worker thread and builds the banner address. The shell
 * reaches the module through the hooks set by Install. The worker stores an announced download
 * address under the mutex, then posts the notice to the GUI thread; a click later reads the
 * address through the same lock. Stop sets the cancel flag and joins, and both the stopWorkers
 * hook and the destructor go through it.
 */
#include "korvindel/shell/update_check.h"

#include <cstdio>

#include "korvindel/job/job_queue.h"
#include "korvindel/job/job_record.h"
#include "korvindel/lookup/title_name.h"
#include "ui/toolkit.h"

namespace korvindel::shell {
std::string UpdateTooltip() {
  return "Korvindel\nA new version of Korvindel is available!!!\nClick here to download it.";
}

std::string UpdateBalloonText(std::string_view new_version) {
  return std::string("A new version of Korvindel is available!!!\n\nYou have:        ") +
         kProgramVersion + "\nNew version:   " + std::string(new_version) +
         "\n\nClick here to download it.";
}

std::string BannerAddress(const config::ServiceAddress& service, const MachineIdentifier& id,
                          int modo, BannerState state, const job::JobRecord* running) {
  std::string tail;
  if (running != nullptr) {
    std::string t = lookup::UrlEncodeQuery(job::TextOf(running->outputName));
    const std::size_t amp = t.find("%26");
    // Only the first encoded ampersand becomes a word: "A&B" is encoded as "A%26B" and ends as
    // "AandB".
    if (amp != std::string::npos) t.replace(amp, 3, "and");
    // The preset is encoded like the other texts: a stored record is outside input, and a real
    // preset name reads the same either way.
    tail = "&m=" + lookup::UrlEncodeQuery(job::TextOf(running->mediaLabel)) +
           "&r=" + std::to_string(running->videoRate) +
           "&p=" + lookup::UrlEncodeQuery(job::TextOf(running->x264Preset)) + "&t=" + t;
  }
  return service.Origin() + "/cgi-local/korvindel-banner.cgi?ver=" + kProgramVersion +
         "&modo=" + std::to_string(modo) + "&w=" + (state == BannerState::kMin ? "min" : "max") +
         "&id=" + lookup::MachineIdText(id) + tail;
}

// ---------------------------------------------------------------- the module

UpdateModule::UpdateModule(App& app, config::ServiceAddress service, lookup::HttpLimits limits)
    : app_(app), service_(std::move(service)), limits_(limits) {}

// Destroying a std::thread that is still joinable ends the program, so the worker is joined here
// even if the hook was never called.
UpdateModule::~UpdateModule() {
  Stop();
}

void UpdateModule::Install() {
  ShellHooks& hooks = app_.hooks;
  hooks.startUpdateCheck = [this] { StartCheck(); };
  hooks.refreshBanner = [this](BannerState state) { RefreshBanner(state); };
  hooks.removeNotifyIcon = [this] { RemoveUpdateNotice(); };
  hooks.openDownloadAddress = [this] { OpenDownloadAddress(); };
  auto previous = hooks.stopWorkers;
  hooks.stopWorkers = [this, previous] {
    Stop();
    if (previous) previous();
  };
}

// A thread that has finished stays joinable until it is joined, so this test also blocks a second
// check after the first has ended.
void UpdateModule::StartCheck() {
  // Once per run; a failed check is not repeated.
  if (worker_.joinable()) return;
  const int modo = app_.is64BitWindows ? 64 : 32;
  const MachineIdentifier id = app_.machineId;
  worker_ = std::thread([this, modo, id] {
    const UpdateCheckOutcome found =
        lookup::CheckForUpdate(service_, kProgramVersion, modo, id, limits_, &cancel_);
    // Cancelling may happen while the request is under way, so the flag is read again once the
    // answer is in.
    if (found.kind != UpdateCheckOutcome::Kind::kAnnounced || cancel_) return;
    {
      // The address is stored before the notice is posted, so a click on the icon already finds
      // it. The lock covers just this assignment.
      std::lock_guard<std::mutex> lock(mutex_);
      downloadAddress_ = found.announced.address;
    }
    const std::string version = found.announced.version;
    if (app_.toolkit != nullptr) app_.toolkit->Post([this, version] { ShowUpdateNotice(version); });
  });
}

void UpdateModule::WaitForCheck() {
  if (worker_.joinable()) worker_.join();
}

void UpdateModule::Stop() {
  // The flag must be set before the join, or the join would wait for a check that was not told to
  // end. It is not cleared afterwards.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void UpdateModule::ShowUpdateNotice(const std::string& new_version) {
  // A notice posted before Stop can still be waiting in the GUI queue; the flag keeps it from
  // showing an icon during shutdown.
  if (app_.toolkit == nullptr || cancel_) return;
  app_.toolkit->ShowNotifyIcon(app_.mainPanel, UpdateTooltip(), std::string(config::kProductName),
                               UpdateBalloonText(new_version));
}

void UpdateModule::RemoveUpdateNotice() {
  // An empty address means no version was announced, so there is no icon to remove.
  if (downloadAddress().empty() || app_.toolkit == nullptr) return;
  app_.toolkit->RemoveNotifyIcon();
}

void UpdateModule::OpenDownloadAddress() {
  const std::string address = downloadAddress();
  if (lookup::IsWebAddress(address) && app_.openWithDesktop) app_.openWithDesktop(address);
}

void UpdateModule::RefreshBanner(BannerState state) {
  const job::JobRecord* running = nullptr;
  job::JobRecord copy{};
  if (JobIsRunning(app_)) {
    // The record is copied under its lock and the address is built after the lock is released, so
    // text encoding does not hold up other users of the queue.
    std::lock_guard<std::mutex> lock(app_.queue->record_mutex());
    copy = app_.queue->slot(app_.queue->currentJob.load());
    running = &copy;
  }
  lastBanner_ =
      BannerAddress(service_, app_.machineId, app_.is64BitWindows ? 64 : 32, state, running);
  // No banner control in this build: there is nothing to navigate.
}

// Returns a copy, because a reference would be read outside the lock while the worker may be
// writing.
std::string UpdateModule::downloadAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloadAddress_;
}

}  // namespace korvindel::shell
