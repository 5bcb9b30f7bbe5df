#include "desktop/webhost/asset_table.h"

namespace quarvel::desktop {

// The shipped program carries no test pages.
const EmbeddedAsset* test_page_assets() { return nullptr; }

}  // namespace quarvel::desktop
