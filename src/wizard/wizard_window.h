// The wizard's one main window: the panels of all five pages stacked on one another, the header
// strip, the button row and the homepage link, each control under its number.
#pragma once
#include <windows.h>

#include "base/scoped.h"
#include "setup/setup_state.h"
#include "wizard/image_loader.h"

enum ControlId : uint8_t {
    HeaderPanel = 1, HeaderSubtitle, HeaderIcon, HomepageLink, BackButton, NextButton, CancelButton, InstallButton,
    FinishButton, InfoPanel, InfoText, LicencePanel, LicenceText, AcceptYesOption, AcceptNoOption, SettingsPanel,
    HeaderTitle, ProgDirLabel, ProgDirField, ProgDirChangeButton, MenuDirLabel, MenuDirField, MenuDirChangeButton,
    NoStartMenuCheck, DesktopIconCheck, WelcomePanel, WelcomeTitle, WelcomeText, CopyrightText, SplashImage,
    InstallPanel, InstallTitle, InstallNote, StatusText, ProgressList, RunProgCheck, ProgressBar,
    kControlLimit
};

enum WizardFont : uint8_t { NoFont, FontSmall, FontSmallBold, FontText, FontTextBold, FontTitle, FontButton, kFontLimit };

struct WizardWindow {
    HWND window = nullptr;
    HWND controls[kControlLimit] = {};
    ScopedBrush white;
    // Image numbers 1 (the header icon) and 2 (the splash image) as their areas show them, and the
    // files they came from (none: the built-in header icon), loaded anew at another DPI.
    LoadedImage images[2];
    Str imagePaths[2];
    bool linkHovered = false;
    // Receives the command of each control (its number and notification code), and the close
    // request as kDialogClose (base/dialog.h).
    void (*onCommand)(WizardWindow& wizard, int controlId, int code) = nullptr;
    void* context = nullptr;
};

// Creates the window hidden, every control in it, and then shows it. False when the window cannot
// be made; whatever was made is then destroyed.
bool CreateWizardWindow(WizardWindow& wizard, const SetupState& state);
// Closes the window and releases its images and fonts; the brush goes with the record.
void CloseWizardWindow(WizardWindow& wizard);
// Streams a licence or readme into a rich-text control: rich text when the extension is "RTF" in
// any letter case, plain text otherwise. A file that cannot be opened leaves the control as it was.
void LoadDocument(WizardWindow& wizard, ControlId control, const Str& path);
// Whether a rich-text control holds any text.
bool HoldsText(const WizardWindow& wizard, ControlId control);
// Shows the image file in its area (image 1 in the header icon's, 2 in the splash image's) when it
// loads; else nothing changes. An icon file gives its image nearest to the area's size. A picture
// grows with the DPI, or, when it is wider than its area at 96 DPI, is taken as drawn for a higher
// DPI and shrinks to the area's width; scaled smoothly, and clipped to the area.
void LoadImageInto(WizardWindow& wizard, int number, const Str& path);
// The etched line above the buttons.
void CreateSeparatorLine(const WizardWindow& wizard);

HWND Control(const WizardWindow& wizard, ControlId id);
// The button that Enter presses: the visible one of Next, Install and Finish.
HWND DefaultButton(const WizardWindow& wizard);
void ShowControl(const WizardWindow& wizard, ControlId id, bool shown);
void EnableControl(const WizardWindow& wizard, ControlId id, bool enabled);
void SetControlText(const WizardWindow& wizard, ControlId id, const Str& text);
Str ControlText(const WizardWindow& wizard, ControlId id);
bool IsChecked(const WizardWindow& wizard, ControlId id);
void SetChecked(const WizardWindow& wizard, ControlId id, bool checked);
