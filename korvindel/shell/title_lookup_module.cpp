/*
 * Connects the window to the IMDb title lookup: a menu choice moves the check mark and saves the
 * naming mode, and a click on the picture hands the title page to the desktop. The session
 * receives two functions: one performs the lookup and watches a cancel flag, the other posts the
 * arrival to the GUI thread, where the target panel takes the name. Install only appends to the
 * callback hooks, so it has to run before they are called.
 */
#include "korvindel/shell/title_lookup_module.h"

#include "korvindel/lookup/imdb_lookup.h"
#include "korvindel/lookup/update_answer.h"
#include "korvindel/shell/main_panel_road.h"
#include "ui/toolkit.h"

namespace korvindel::shell {
namespace {

// The index is the stored mode, so mode 0 is SCRAPE_6 and mode 5 is SCRAPE_5; another order would
// change what saved settings mean.
constexpr int kScrapeItems[] = {ui::MENUBAR_OPTIONS_SCRAPE_6, ui::MENUBAR_OPTIONS_SCRAPE_1,
                                ui::MENUBAR_OPTIONS_SCRAPE_2, ui::MENUBAR_OPTIONS_SCRAPE_3,
                                ui::MENUBAR_OPTIONS_SCRAPE_4, ui::MENUBAR_OPTIONS_SCRAPE_5};

}  // namespace

std::string TitlePageAddress(const config::ServiceAddress& service, std::string_view imdb_id) {
  return service.Origin() + "/title/" + std::string(imdb_id) + "/";
}

int ScrapeMenuItem(int mode) {
  return mode >= 0 && mode <= 5 ? kScrapeItems[mode] : 0;
}

int ScrapeModeOfItem(int item) {
  for (int mode = 0; mode <= 5; ++mode) {
    if (kScrapeItems[mode] == item) return mode;
  }
  return -1;
}

void MenuScrape(App& app, int item) {
  const int mode = ScrapeModeOfItem(item);
  if (mode < 0) return;
  ui::Toolkit& tk = *app.toolkit;
  // Clearing all six first leaves exactly one item checked, whichever was set before.
  for (int other : kScrapeItems) tk.SetMenuChecked(app.mainMenuBar, other, false);
  tk.SetMenuChecked(app.mainMenuBar, item, true);
  app.settings.Scrape = static_cast<uint32_t>(mode);
  config::SaveSettings(app.store, &app.settings);
}

TitleLookupModule::TitleLookupModule(App& app, MainPanelRoad& road, config::ServiceAddress service,
                                     lookup::HttpLimits limits)
    : app_(app), road_(road), service_(std::move(service)), limits_(limits) {}

void TitleLookupModule::Install() {
  // Copied so that the lookup function owns its values and does not read this module from the
  // lookup's thread.
  const config::ServiceAddress service = service_;
  const lookup::HttpLimits limits = limits_;
  App* app = &app_;
  MainPanelRoad* road = &road_;
  app_.hooks.registerCallbacks.push_back([this, app](ui::Toolkit& tk) {
    tk.RegisterCallback("MenuScrape", [app](int, int item, ui::Event event, const ui::EventData&) {
      if (event == ui::Event::kCommit) MenuScrape(*app, item);
    });
    tk.RegisterCallback("CallGoImdb", [this](int, int, ui::Event event, const ui::EventData&) {
      if (event == ui::Event::kLeftClick) GoImdb();
    });
  });
  // The lookup's worker ends with the other workers, while the panels still exist.
  auto previous = app_.hooks.stopWorkers;
  // Cancels this lookup first, then calls the hook found at installation; without that call the
  // workers of earlier modules would not be stopped.
  app_.hooks.stopWorkers = [road, previous] {
    road->session().CancelTitleLookup();
    if (previous) previous();
  };
  road_.session().SetTitleLookup(
      [service, limits](const std::atomic<bool>* cancel) {
        return lookup::NetworkTitleLookup(service, limits, cancel);
      },
      // On the lookup's thread: the name goes onto the panel on the GUI thread.
      [app, road] {
        if (app->toolkit != nullptr)
          app->toolkit->Post([road] { road->target().TakeLookedUpName(); });
      });
}

void TitleLookupModule::GoImdb() {
  const std::string& id = road_.session().imdbId();
  if (id.empty() || !app_.openWithDesktop) return;
  const std::string address = TitlePageAddress(service_, id);
  // The address starts with a configured origin, so it is tested as a web address before the
  // desktop gets it.
  if (lookup::IsWebAddress(address)) app_.openWithDesktop(address);
}

}  // namespace korvindel::shell
