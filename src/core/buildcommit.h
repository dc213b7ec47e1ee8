#pragma once

// The git commit this build was made from (12 hex digits, "-dirty" when the
// work tree had changes), or "unknown" outside git. Defined in a unit the
// build writes afresh whenever the commit changes; only the programs link it
// (target pravix_buildcommit), so that a commit relinks four programs and no test.
const char *pravixCommit();
