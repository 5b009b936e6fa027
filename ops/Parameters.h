// The toolkit's program-wide parameters (edge strength, blur amount and the
// canceller's four values) as a whole.
#pragma once

// Puts all six back to their values at start-up, as before any dialog's OK
// stored one.
void ResetToolkitParameters();
