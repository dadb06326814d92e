// The title lookup in the window: Options > Scrape movie titles in IMDb (MenuScrape), the IMDb
// picture (CallGoImdb), and the session's lookup bound to the title service, its name taken
// onto the panel on the GUI thread when it arrives.
#pragma once

#include "korvindel/config/network_services.h"
#include "korvindel/lookup/http_client.h"
#include "korvindel/shell/app.h"

namespace korvindel::shell {

class MainPanelRoad;

// The title page the IMDb picture opens: origin + "/title/" + identifier + "/".
std::string TitlePageAddress(const config::ServiceAddress& service, std::string_view imdb_id);

// The menu item of naming mode 0..5 (SCRAPE_6 for 0), and the mode of an item (−1: none).
int ScrapeMenuItem(int mode);
int ScrapeModeOfItem(int item);

// Options > Scrape: the check mark moves to `item`, the mode is stored and saved.
void MenuScrape(App& app, int item);

class TitleLookupModule {
 public:
  TitleLookupModule(App& app, MainPanelRoad& road, config::ServiceAddress service,
                    lookup::HttpLimits limits = {});
  // Registers MenuScrape and CallGoImdb and gives the session its lookup (before start-up).
  void Install();
  // The IMDb picture's click: the title page of the last lookup, when there is one.
  void GoImdb();

 private:
  App& app_;
  MainPanelRoad& road_;
  config::ServiceAddress service_;
  lookup::HttpLimits limits_;
};

}  // namespace korvindel::shell
