// The form library: everything window code needs from it in one header.
#pragma once

#include "forms/Bitmap.h"
#include "forms/Controls.h"
#include "forms/Convert.h"
#include "forms/Errors.h"
#include "forms/FileDialog.h"
#include "forms/FormFont.h"
#include "forms/Image.h"
#include "forms/Paths.h"
#include "forms/Platform.h"
#include "forms/Seam.h"
#include "forms/UpDown.h"
