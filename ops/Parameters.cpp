/*
 * Zeroes the six parameters declared in Blur1.h, Edge1.h and Gmcpanel1.h.
 */
#include "ops/Parameters.h"

#include "ops/Blur1.h"
#include "ops/Edge1.h"
#include "ops/Gmcpanel1.h"

void ResetToolkitParameters()
{
    EdgeStrength = 0;
    BlurAmount = 0;
    SmearDirection = 0;
    FlowAmount = 0;
    SmoothingThreshold = 0;
    GuideMissConfirmed = 0;
}
