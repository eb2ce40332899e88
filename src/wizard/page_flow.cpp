#include "wizard/page_flow.h"

// The pages come with the wizard itself; until then an interactive run goes straight to its end.
void RunWizard(SetupState&) {}
