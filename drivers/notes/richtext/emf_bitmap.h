// Enhanced metafiles of RTF (\emfblip) that only draw one device-independent
// bitmap, as pictures pasted from other programs mostly are: the bitmap is
// taken out so that it can become a Notes bitmap. Other metafiles would need
// a renderer and are left alone.
#pragma once
#include <string>

namespace nsfrtf {

enum class EmfBitmap { kFound, kNone, kMalformed };

// The bitmap (information header, colours and pixels, as a \dibitmap holds
// them) of the one EMR_STRETCHDIBITS or EMR_SETDIBITSTODEVICE record of the
// metafile. kNone when it draws no bitmap or more than one; kMalformed when
// its records do not fit in it.
EmfBitmap EmfSingleBitmap(const std::string& emf, std::string* dib);

}  // namespace nsfrtf
