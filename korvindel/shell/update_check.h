// The update check and the banner address. Once per run a worker asks the maker's server
// whether a newer version exists; an announced one puts the notification icon with its balloon
// up, and a click opens the download address (http(s) only). The banner control does not exist
// in this build: RefreshBanner builds its address and finds nothing to navigate.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "korvindel/config/network_services.h"
#include "korvindel/lookup/http_client.h"
#include "korvindel/lookup/update_answer.h"
#include "korvindel/shell/app.h"

namespace korvindel::job {
struct JobRecord;
}

namespace korvindel::shell {

using lookup::UpdateAnnouncement;
using lookup::UpdateCheckOutcome;

// The notification icon's texts.
std::string UpdateTooltip();
std::string UpdateBalloonText(std::string_view new_version);

// The banner page's address; `running` is the running job's record, or null.
std::string BannerAddress(const config::ServiceAddress& service, const MachineIdentifier& id,
                          int modo, BannerState state, const job::JobRecord* running);

// The shell's side: the check on its own thread, the notice, the banner and the click.
class UpdateModule {
 public:
  UpdateModule(App& app, config::ServiceAddress service, lookup::HttpLimits limits = {});
  ~UpdateModule();
  UpdateModule(const UpdateModule&) = delete;
  UpdateModule& operator=(const UpdateModule&) = delete;

  // Fills startUpdateCheck, refreshBanner, removeNotifyIcon, openDownloadAddress and chains
  // stopWorkers (install after the modules whose stopWorkers it keeps).
  void Install();

  void StartCheck();
  // Waits for the check (tests).
  void WaitForCheck();
  void ShowUpdateNotice(const std::string& new_version);  // GUI thread
  void RemoveUpdateNotice();                              // GUI thread
  void OpenDownloadAddress();                             // GUI thread
  void RefreshBanner(BannerState state);                  // GUI thread

  std::string downloadAddress() const;
  // The address the last RefreshBanner built.
  const std::string& lastBannerAddress() const { return lastBanner_; }

 private:
  void Stop();

  App& app_;
  config::ServiceAddress service_;
  lookup::HttpLimits limits_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;
  std::string downloadAddress_;
  std::string lastBanner_;
};

}  // namespace korvindel::shell
