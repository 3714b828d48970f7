// Levels of position keys.
#pragma once

#include "tarn-plus/mirel/poskey.hpp"
#include "tarn-plus/tarn-core/records.hpp"

namespace tarn_core::position {

// The deepest article level the key names: GouSaibun4 … GouSaibun1, Gou, Kou
// by the first non-zero number from the deepest, else Jou; None when the
// detail is not an article detail.
JkgLevel jkg_level_of(const mirel::pavo::poskey::PavoPosKey& key);

// The deepest heading level: Moku, Kan, Setsu, Syou by the first non-zero
// main number from the deepest, else Hen; None when the detail is not a
// heading detail.
HssLevel hss_level_of(const mirel::pavo::poskey::PavoPosKey& key);

}  // namespace tarn_core::position
