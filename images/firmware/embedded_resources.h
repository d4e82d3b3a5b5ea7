#pragma once

#include "platform/resource_source.h"

// The firmware images linked into this program, as (type "FPGARBF_FILES", id) to bytes:
// id 137 the FX3 controller image, id 350 the encrypted display image. The object lives as
// long as the program and holds no state that changes.
IResourceSource& EmbeddedResources();
