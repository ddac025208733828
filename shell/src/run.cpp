// The program's own run: the desktop runtime and the compiled-in page.
#include <cstdlib>

#include "assets/asset_table.h"
#include "lib.h"
#include "runtime/gtk/gtk_backend.h"

namespace pagewren {

void run() {
  auto backend = runtime::gtk::make_backend();
  std::exit(run_with(*backend, embedded_asset_table()));
}

}  // namespace pagewren
