// The text forms of measured stars, for the command runner and for files:
// "NAME=value" lines and CSV.  Numbers are written in the C locale
// whatever the program's locale: positions, FWHM, HFR, beta and the
// aperture with 3 decimals, roundness with 3, the angle and the SNR with 1,
// data values (peak, background, flux, noise) with 7 significant digits.
#pragma once

#include "stars/Stars.h"

#include <optional>
#include <string>
#include <vector>

namespace stars {

// One star, a line each:
//   centroid=X Y, fwhm=F, fwhm_axes=MAJOR MINOR, model=gaussian|moffat|moments,
//   beta=B (beta=none unless the model is moffat), hfr=R, peak=P,
//   background=B, flux=F, snr=S, roundness=Q, angle=A, saturated=yes|no,
//   blank_core=yes|no (the centre's pixel is blank: measured from the wings)
// No star: the single line star=none.
std::vector<std::string> StarLines(const std::optional<Star> &star);

// A list of stars: stars=N, then star=X Y FWHM HFR PEAK FLUX SNR for each,
// in the order given.
std::vector<std::string> StarListLines(const std::vector<Star> &stars);

// The same stars as CSV, a header line and one line per star, each ending
// in "\n"; the columns x,y,fwhm,hfr,peak,flux,snr come first, then
// fwhm_major,fwhm_minor,model,beta,background,noise,roundness,angle,saturated,
// blank_core,peak_snr,kept (beta empty unless the model is moffat; saturated
// and blank_core 1 or 0; kept "snr" for a star whose SNR reaches the
// threshold, "peak" for one kept by its peak's height above the noise,
// peak_snr).  A star of SNR 0 (data without noise) has noise 0.
std::string StarsCsv(const std::vector<Star> &stars);

} // namespace stars
