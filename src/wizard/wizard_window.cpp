/*
 * Builds and drives the wizard's main window. One table lists every panel, label, button and other
 * control with its kind, parent, font, place, text and flags, and CreateWizardWindow creates them
 * in that order, storing each handle in the wizard's controls array by id. The window keeps a
 * pointer to its WizardWindow in its user data. The shared window procedure finds that pointer
 * from any panel by climbing to the top-level window, paints the white panels and their controls,
 * and passes commands, Esc and close requests to the wizard's onCommand. Helpers then show,
 * enable, read and set controls by id, stream documents into the rich-text fields, and load the
 * header icon and splash image, reloading them when the DPI changes.
 */
#include "wizard/wizard_window.h"

#include <commctrl.h>
#include <richedit.h>

#include <initializer_list>

#include "base/dialog.h"
#include "base/file_system.h"
#include "base/text_ops.h"

namespace {

// The title of the main window: the product title, then a blank and the version when there is one.
Str ComposeWindowTitle(const Str& titel, const Str& version) {
    // With a version, "Tool" and "1.0" make "Tool 1.0"; without one the title stands alone.
    return version.empty() ? titel : titel + " " + version;
}

const char kWizardClass[] = "QuillboxWizard";
const char kPanelClass[] = "QuillboxPanel";
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kLinkColour = RGB(0, 64, 128);

// The values index kKinds, so both lists must keep the same order.
enum ControlKind : uint8_t {
    Container, EdgedContainer, Label, CentredLabel, Image, RichText, Option, CheckBox, Button, Input, List, Progress,
    Hyperlink
};

struct KindStyle {
    const char* className;  // null: the rich-text class found at run time
    DWORD style;
    DWORD exStyle;
};

// One entry per ControlKind, in the enum's order. RichText's class is null because it depends on
// which rich-edit library loads; see RichTextClass.
const KindStyle kKinds[] = {
    {kPanelClass, 0, WS_EX_CONTROLPARENT},
    {kPanelClass, 0, WS_EX_CONTROLPARENT | WS_EX_STATICEDGE},
    {"STATIC", SS_LEFT, 0},
    {"STATIC", SS_CENTER, 0},
    {"STATIC", SS_BITMAP, 0},
    {nullptr, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE},
    {"BUTTON", BS_AUTORADIOBUTTON | WS_TABSTOP, 0},
    {"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    {"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0},
    {"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE},
    {"LISTBOX", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE},
    {PROGRESS_CLASSA, 0, 0},
    {"STATIC", SS_NOTIFY, 0},
};

enum ControlFlags : uint8_t { Hidden = 1, OnWhite = 2 };

// `id` also indexes the wizard's controls array, and `parent` must name a container created
// earlier in the table.
struct ControlLayout {
    uint8_t id;
    uint8_t kind;
    uint8_t parent;  // 0: the window
    uint8_t font;
    int16_t x, y, width, height;
    uint8_t text;  // a Text number; 0 for none
    uint8_t flags;
};

// Text numbers are stored in a byte, so each Text value used in the table must fit in one.
#define TEXT_OF(name) (uint8_t) Text::name
// In the order of creation, which is also the order of Tab.
const ControlLayout kControls[] = {
    {WelcomePanel, Container, 0, NoFont, 130, 0, 350, 300, 0, OnWhite},
    {WelcomeTitle, CentredLabel, WelcomePanel, FontTitle, 10, 10, 330, 60, TEXT_OF(Page01_Titel), OnWhite},
    {WelcomeText, Label, WelcomePanel, FontText, 10, 80, 330, 140, TEXT_OF(Page01_Msg1), OnWhite},
    {CopyrightText, Label, WelcomePanel, FontText, 10, 245, 330, 45, TEXT_OF(Page01_CopyRight), OnWhite},
    {SplashImage, Image, 0, NoFont, 0, 0, 130, 300, 0, 0},
    {HeaderPanel, Container, 0, NoFont, 0, 0, 480, 48, 0, OnWhite | Hidden},
    {HeaderTitle, Label, HeaderPanel, FontSmallBold, 10, 10, 415, 15, TEXT_OF(Page02_Titel), OnWhite},
    {HeaderSubtitle, Label, HeaderPanel, FontSmall, 20, 25, 405, 15, TEXT_OF(Page02_Msg), OnWhite},
    {HeaderIcon, Image, HeaderPanel, NoFont, 440, 9, 32, 32, 0, OnWhite},
    {LicencePanel, EdgedContainer, 0, NoFont, 0, 50, 480, 250, 0, Hidden},
    {LicenceText, RichText, LicencePanel, NoFont, 10, 10, 455, 190, 0, 0},
    {AcceptYesOption, Option, LicencePanel, FontText, 10, 208, 455, 15, TEXT_OF(Page02_AcceptYes), 0},
    {AcceptNoOption, Option, LicencePanel, FontText, 10, 227, 455, 15, TEXT_OF(Page02_AcceptNo), 0},
    {SettingsPanel, EdgedContainer, 0, NoFont, 0, 50, 480, 250, 0, Hidden},
    {ProgDirLabel, Label, SettingsPanel, FontTextBold, 10, 30, 375, 15, TEXT_OF(Page03_ProgDir), 0},
    {ProgDirField, Input, SettingsPanel, NoFont, 10, 55, 300, 20, 0, 0},
    {ProgDirChangeButton, Button, SettingsPanel, NoFont, 315, 55, 65, 20, TEXT_OF(Buttons_Change), 0},
    {MenuDirLabel, Label, SettingsPanel, FontTextBold, 10, 115, 375, 15, TEXT_OF(Page03_MenuDir), 0},
    {MenuDirField, Input, SettingsPanel, NoFont, 10, 140, 175, 20, 0, 0},
    {MenuDirChangeButton, Button, SettingsPanel, NoFont, 190, 140, 65, 20, TEXT_OF(Buttons_Change), 0},
    {NoStartMenuCheck, CheckBox, SettingsPanel, FontSmall, 10, 165, 370, 15, TEXT_OF(Page03_NoStartMenu), 0},
    {DesktopIconCheck, CheckBox, SettingsPanel, FontText, 10, 225, 370, 15, TEXT_OF(Page03_DesktopIcon), 0},
    {InfoPanel, EdgedContainer, 0, NoFont, 0, 50, 480, 250, 0, Hidden},
    {InfoText, RichText, InfoPanel, NoFont, 10, 10, 455, 225, 0, 0},
    {InstallPanel, Container, 0, NoFont, 130, 0, 350, 300, 0, OnWhite | Hidden},
    {InstallTitle, CentredLabel, InstallPanel, FontTitle, 10, 15, 330, 50, TEXT_OF(Page05_Titel1), OnWhite},
    {InstallNote, CentredLabel, InstallPanel, FontText, 10, 260, 330, 40, TEXT_OF(Page05_Msg), OnWhite},
    {StatusText, Label, InstallPanel, FontTextBold, 10, 75, 330, 15, TEXT_OF(Page05_Install), OnWhite},
    {RunProgCheck, CheckBox, InstallPanel, FontText, 10, 245, 330, 15, TEXT_OF(Page05_RunProg), OnWhite | Hidden},
    {ProgressList, List, InstallPanel, NoFont, 10, 100, 330, 130, 0, 0},
    {ProgressBar, Progress, InstallPanel, NoFont, 10, 245, 330, 20, 0, Hidden},
    {HomepageLink, Hyperlink, 0, FontSmallBold, 10, 310, 240, 15, 0, 0},
    {BackButton, Button, 0, NoFont, 250, 307, 65, 22, TEXT_OF(Buttons_Back), Hidden},
    {NextButton, Button, 0, NoFont, 320, 307, 65, 22, TEXT_OF(Buttons_Next), 0},
    {InstallButton, Button, 0, FontButton, 325, 307, 80, 22, TEXT_OF(Buttons_Install), Hidden},
    {CancelButton, Button, 0, NoFont, 415, 307, 60, 22, TEXT_OF(Buttons_Cancel), 0},
    {FinishButton, Button, 0, NoFont, 415, 307, 60, 22, TEXT_OF(Buttons_Finish), Hidden},
};
#undef TEXT_OF

// Indexed by a layout's font number. Entry 0 is empty and stands for NoFont, for which no font is
// passed.
const FontFace kFonts[kFontLimit] = {
    {},
    {"Arial", 8, false}, {"Arial", 8, true}, {"Arial", 9, false}, {"Arial", 9, true}, {"Arial", 12, true},
    {"Microsoft Sans Serif", 8, true},
};

// The one entry of the colour registry: the run-program choice sits on the white install panel
// and is drawn black on white.
const int kColouredControl = RunProgCheck;

// A linear search. When no entry has the id, the last entry comes back, so a caller that may pass
// other ids compares the id again, as IsOnWhite does.
const ControlLayout& LayoutOf(int id) {
    const ControlLayout* item = kControls;
    while (item->id != id && item + 1 < kControls + sizeof kControls / sizeof *kControls) ++item;
    return *item;
}

// Climbs from any panel or control to the top-level window, whose user data holds the
// WizardWindow. Until CreateWizardWindow sets it the value is zero, and the procedure falls back
// to default handling.
WizardWindow* WizardOf(HWND window) {
    while (window && GetParent(window)) window = GetParent(window);
    return (WizardWindow*)GetWindowLongPtrA(window, GWLP_USERDATA);
}

bool IsOnWhite(HWND control) {
    const ControlLayout& item = LayoutOf(GetDlgCtrlID(control));
    return item.id == GetDlgCtrlID(control) && item.flags & OnWhite;
}

// Returns the brush for the control's background, or 0 to leave the colours to default handling.
// The homepage link gets the link colour while hovered and the window text colour otherwise, drawn
// transparently on the button face.
LRESULT Colour(WizardWindow& wizard, HDC dc, HWND control) {
    if (control == wizard.controls[HomepageLink]) {
        SetTextColor(dc, wizard.linkHovered ? kLinkColour : GetSysColor(COLOR_WINDOWTEXT));
        SetBkMode(dc, TRANSPARENT);
        return (LRESULT)GetSysColorBrush(COLOR_BTNFACE);
    }
    // Black text; the control then goes on to the white background because it is flagged OnWhite.
    if (control == wizard.controls[kColouredControl]) SetTextColor(dc, 0);
    if (!IsOnWhite(control)) return 0;
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, kWhite);
    return (LRESULT)wizard.white.get();
}

// The window and its panels share one procedure: the panels pass on what their controls report.
LRESULT CALLBACK WizardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WizardWindow* wizard = WizardOf(window);
    if (wizard) {
        switch (message) {
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
                if (LRESULT brush = Colour(*wizard, (HDC)wParam, (HWND)lParam)) return brush;
                break;
            case WM_ERASEBKGND:
                // Only panels flagged OnWhite are filled white; the others keep the class's
                // button-face background.
                if (!IsOnWhite(window)) break;
                RECT area;
                GetClientRect(window, &area);
                FillRect((HDC)wParam, &area, wizard->white.get());
                return 1;
            case WM_COMMAND:
                if (!wizard->onCommand) return 0;
                // A nonzero lParam means the command comes from a control, with its id and
                // notification code.
                if (lParam) {
                    wizard->onCommand(*wizard, LOWORD(wParam), HIWORD(wParam));
                } else if (LOWORD(wParam) == IDCANCEL && IsWindowVisible(wizard->controls[CancelButton])) {
                    // Esc, which comes from no control, cancels while there is a Cancel button.
                    wizard->onCommand(*wizard, CancelButton, BN_CLICKED);
                }
                return 0;
            case DM_GETDEFID:
                // Answers the dialog manager's request for the default button used by Enter: Next
                // while shown, else Install, else Finish.
                return MAKELRESULT(GetDlgCtrlID(DefaultButton(*wizard)), DC_HASDEFID);
            case WM_CLOSE:
                // Returns without calling the default procedure, so the window is not destroyed
                // here; onCommand decides what a close request does.
                if (wizard->onCommand) wizard->onCommand(*wizard, kDialogClose, 0);
                return 0;
            case WM_DPICHANGED:
                RelayOutForDpi(window, lParam);
                // Image 1, the header icon, is always reloaded because an empty path gives the
                // built-in icon; image 2, the splash, is reloaded only when one is held. Both are
                // scaled again to the new DPI.
                for (int number = 1; number <= 2; ++number)
                    if (number == 1 || wizard->images[1].handle)
                        LoadImageInto(*wizard, number, wizard->imagePaths[number - 1]);
                return 0;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The homepage link: the hand cursor, and the link colour while the pointer is over it.
WNDPROC staticProc = nullptr;
LRESULT CALLBACK LinkProc(HWND link, UINT message, WPARAM wParam, LPARAM lParam) {
    WizardWindow* wizard = WizardOf(link);
    switch (message) {
        case WM_SETCURSOR:
            SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_HAND));
            return TRUE;
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
            // Acts only when the hover state changes. Entering starts tracking so that a
            // WM_MOUSELEAVE follows, and the repaint lets Colour pick the new text colour.
            if (wizard && wizard->linkHovered != (message == WM_MOUSEMOVE)) {
                wizard->linkHovered = message == WM_MOUSEMOVE;
                if (wizard->linkHovered) {
                    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, link, 0};
                    TrackMouseEvent(&track);
                }
                InvalidateRect(link, nullptr, TRUE);
            }
            break;
    }
    // Every message then goes on to the original static procedure saved when the link was
    // subclassed.
    return CallWindowProcA(staticProc, link, message, wParam, lParam);
}

bool RegisterWizardClasses() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WizardProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.hIcon = LoadIconA(windowClass.hInstance, MAKEINTRESOURCEA(1));
    // Both classes share one WNDCLASSA and thus WizardProc. A class already registered, as for a
    // second window in the same process, is reused rather than failing.
    for (const char* name : {kWizardClass, kPanelClass}) {
        windowClass.lpszClassName = name;
        WNDCLASSA existing;
        if (!GetClassInfoA(windowClass.hInstance, name, &existing) && !RegisterClassA(&windowClass)) return false;
    }
    return true;
}

// Rich edit 2.0 where the system has it, else 1.0.
const char* RichTextClass() {
    // The library stays loaded, so its class remains registered for the controls made from it.
    if (LoadLibraryA("riched20.dll")) return RICHEDIT_CLASSA;
    LoadLibraryA("riched32.dll");
    return "RICHEDIT";
}

Str InitialText(const SetupState& state, const ControlLayout& item) {
    const TextTable& texts = state.run.texts;
    switch (item.id) {
        case WelcomeText:
            // The welcome text joins three messages with a blank line between each.
            return GetText(texts, Text::Page01_Msg1) + "\n\n" + GetText(texts, Text::Page01_Msg2) + "\n\n" +
                   GetText(texts, Text::Page01_Msg3);
        case BackButton: return "< " + GetText(texts, Text::Buttons_Back);
        case NextButton: return GetText(texts, Text::Buttons_Next) + " >";
    }
    // A text number of 0 leaves the control empty.
    return item.text ? GetText(texts, (Text)item.text) : Str();
}

DWORD CALLBACK ReadDocument(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
    File& file = *(File*)cookie;
    *got = (LONG)file.Read(buffer, (uint32_t)wanted);
    return 0;
}

}  // namespace

bool CreateWizardWindow(WizardWindow& wizard, const SetupState& state) {
    InitCommonControls();
    if (!RegisterWizardClasses()) return false;
    *wizard.white.out() = CreateSolidBrush(kWhite);

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    Str caption = " " + ComposeWindowTitle(state.config.Titel, state.config.Version);
    wizard.window = CreateCentredWindow(kWizardClass, caption.c_str(), 480, 335, style, nullptr);
    if (!wizard.window) return false;
    // Set before the controls are created, so colour messages sent during their creation already
    // find the wizard.
    SetWindowLongPtrA(wizard.window, GWLP_USERDATA, (LONG_PTR)&wizard);

    const char* richText = RichTextClass();
    uint8_t previousKind = Container;
    // The table order matters: a child looks up its parent's handle in `controls`, so each
    // container comes before its children.
    for (const ControlLayout& item : kControls) {
        const KindStyle& kind = kKinds[item.kind];
        DWORD style = kind.style;
        // A new group starts with every control but an option that follows another option.
        if (item.kind != Option || previousKind != Option) style |= WS_GROUP;
        previousKind = item.kind;
        // Parent 0 means the main window.
        HWND parent = item.parent ? wizard.controls[item.parent] : wizard.window;
        HWND control = AddControl(parent, item.id, kind.className ? kind.className : richText,
                                  InitialText(state, item).c_str(), style, kind.exStyle, item.x, item.y, item.width,
                                  item.height, item.font ? &kFonts[item.font] : nullptr);
        if (!control) {
            // Destroys what was created so far and releases the images, leaving the window handle
            // null.
            CloseWizardWindow(wizard);
            return false;
        }
        wizard.controls[item.id] = control;
        if (item.kind == RichText) {
            // Lifts the rich edit's default text limit so that long licence or info documents load
            // whole.
            SendMessageA(control, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
            // A target device of 0 with a line width of 0 wraps lines at the control's width.
            SendMessageA(control, EM_SETTARGETDEVICE, 0, 0);
        }
    }
    // The link is subclassed with LinkProc; the original procedure is kept so that LinkProc can
    // pass messages on.
    staticProc = (WNDPROC)SetWindowLongPtrA(wizard.controls[HomepageLink], GWLP_WNDPROC, (LONG_PTR)LinkProc);
    // Loads the built-in header icon.
    LoadImageInto(wizard, 1, Str());
    // Controls flagged Hidden are hidden only after every control exists.
    for (const ControlLayout& item : kControls)
        if (item.flags & Hidden) ShowWindow(wizard.controls[item.id], SW_HIDE);
    ShowWindow(wizard.window, SW_SHOW);
    return true;
}

void CloseWizardWindow(WizardWindow& wizard) {
    // Destroying the window also destroys its child controls; the images are released afterwards.
    if (wizard.window) DestroyWindowAndFonts(wizard.window);
    wizard.window = nullptr;
    for (LoadedImage& image : wizard.images) ReleaseImage(image);
}

void LoadDocument(WizardWindow& wizard, ControlId control, const Str& path) {
    File file;
    if (!file.OpenRead(path)) return;
    EDITSTREAM stream = {(DWORD_PTR)&file, 0, ReadDocument};
    // A file with an RTF extension, in any letter case, is streamed as rich text; any other file
    // is streamed as plain text.
    WPARAM format = EqualsIgnoringCase(ExtensionOf(path), "RTF") ? SF_RTF : SF_TEXT;
    SendMessageA(wizard.controls[control], EM_STREAMIN, format, (LPARAM)&stream);
}

bool HoldsText(const WizardWindow& wizard, ControlId control) {
    return GetWindowTextLengthA(wizard.controls[control]) > 0;
}

void LoadImageInto(WizardWindow& wizard, int number, const Str& path) {
    // Number 1 is the header icon and number 2 the splash image. The size comes from that
    // control's layout, scaled to the window's DPI.
    const ControlLayout& item = LayoutOf(number == 1 ? HeaderIcon : SplashImage);
    UINT dpi = WindowDpi(wizard.window);
    int width = Scaled(item.width, dpi), height = Scaled(item.height, dpi);
    LoadedImage image;
    if (path.empty()) {
        // The built-in header icon: the system takes its image nearest to the size.
        image.handle = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1), IMAGE_ICON, width, width, 0);
        image.type = IMAGE_ICON;
    } else if (!IsFile(path) || !LoadImageFile(path, image, width)) {
        return;
    }
    // The larger of the image's width and the layout's width.
    int from = image.width > (UINT)item.width ? (int)image.width : item.width;
    // A bitmap that cannot be fitted is released, again keeping the image already shown.
    if (image.type == IMAGE_BITMAP && !FitBitmap(image, width, from, width, height)) return ReleaseImage(image);
    wizard.imagePaths[number - 1] = path;
    LoadedImage& held = wizard.images[number - 1];
    HWND area = wizard.controls[item.id];
    LONG_PTR style = GetWindowLongPtrA(area, GWL_STYLE) & ~(LONG_PTR)SS_TYPEMASK;
    // Clears the static type bits before setting SS_ICON or SS_BITMAP, so the control's type
    // matches the image it is given.
    SetWindowLongPtrA(area, GWL_STYLE, style | (image.type == IMAGE_ICON ? SS_ICON : SS_BITMAP));
    SendMessageA(area, STM_SETIMAGE, image.type, (LPARAM)image.handle);
    // The old image is released only after the control holds the new one, so the control is never
    // left with a released handle.
    ReleaseImage(held);
    held = image;
}

void CreateSeparatorLine(const WizardWindow& wizard) {
    // Id 0 and a two-pixel etched line across the full width at y 300, between the 300-high panels
    // and the button row at 307.
    AddControl(wizard.window, 0, "STATIC", "", SS_ETCHEDHORZ, 0, 0, 300, 480, 2);
}

HWND Control(const WizardWindow& wizard, ControlId id) { return wizard.controls[id]; }

HWND DefaultButton(const WizardWindow& wizard) {
    // Checks Next, then Install, by visibility; Finish is returned when neither is shown.
    for (ControlId id : {NextButton, InstallButton})
        if (IsWindowVisible(wizard.controls[id])) return wizard.controls[id];
    return wizard.controls[FinishButton];
}

void ShowControl(const WizardWindow& wizard, ControlId id, bool shown) {
    ShowWindow(wizard.controls[id], shown ? SW_SHOW : SW_HIDE);
}

void EnableControl(const WizardWindow& wizard, ControlId id, bool enabled) {
    EnableWindow(wizard.controls[id], enabled);
}

void SetControlText(const WizardWindow& wizard, ControlId id, const Str& text) {
    SetWindowTextA(wizard.controls[id], text.c_str());
}

Str ControlText(const WizardWindow& wizard, ControlId id) {
    HWND control = wizard.controls[id];
    Str text;
    int length = GetWindowTextLengthA(control);
    if (length <= 0) return text;
    // A failed resize returns an empty string.
    if (!text.Resize((uint32_t)length)) return text;
    // The buffer size counts the terminating zero. TrimAtZero cuts the string where the copied
    // text ends, since the reported length can exceed the text.
    GetWindowTextA(control, text.data(), length + 1);
    text.TrimAtZero();
    return text;
}

bool IsChecked(const WizardWindow& wizard, ControlId id) {
    return SendMessageA(wizard.controls[id], BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(const WizardWindow& wizard, ControlId id, bool checked) {
    SendMessageA(wizard.controls[id], BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
