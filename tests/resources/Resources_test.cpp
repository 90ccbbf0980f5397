// The module's UI resources as the page, the frame and the editor load
// them: every bitmap at the size the layout is built on, the frame's menu
// with its commands in order, the page's dialog template.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "ResourceIds.h"
#include "win32/GdiObjects.h"
#include "win32/Handles.h"
#include "win32/UiMessages.h"
#include "win32/Window.h"

namespace {

using qlumen::win32::UniqueBitmap;
using qlumen::win32::UniqueMenu;

HINSTANCE ownResources() {
    return qlumen::win32::moduleContaining(reinterpret_cast<const void*>(&ownResources));
}

struct BitmapCase {
    int id;
    int width;
    int height;
};

constexpr BitmapCase kBitmaps[] = {
    {IDB_EDITOR_BACKGROUND, 300, 150}, {IDB_SLIDER_HANDLE, 22, 24},      {IDB_WIDTH_TRACK, 217, 24},
    {IDB_EQ_TRACK, 217, 24},           {IDB_BOOST_TRACK, 217, 24},       {IDB_WIDTH_DISPLAY, 34, 24},
    {IDB_EQ_DISPLAY, 34, 24},          {IDB_BOOST_DISPLAY, 34, 24},      {IDB_MODE_DISPLAY, 34, 18},
    {IDB_MODE_SWITCH, 47, 44},         {IDB_FRAME_PRESET, 150, 17},      {IDB_FRAME_BYPASS_OFF, 19, 18},
    {IDB_FRAME_BYPASS_ON, 19, 18},     {IDB_FRAME_CLOSE, 19, 18},        {IDB_STRIP_LEFT, 54, 25},
    {IDB_STRIP_MIDDLE, 1, 25},         {IDB_STRIP_RIGHT, 28, 25},        {IDB_PAGE_BACKGROUND, 320, 200},
    {IDB_PAGE_BYPASS_ON, 102, 57},     {IDB_PAGE_BYPASS_OFF, 102, 57},   {IDB_PAGE_MAKER_SIZE, 96, 42},
    {IDB_PAGE_MAKER, 96, 42},          {IDB_PAGE_OPENGUI_SIZE, 102, 57}, {IDB_PAGE_OPENGUI, 102, 57},
};

// The stored picture of a bitmap resource: its header and its pixels as
// 0xRRGGBB, top row first, so tests can look at what will be drawn.
struct Picture {
    BITMAPINFOHEADER header{};
    std::vector<std::uint32_t> pixels;

    [[nodiscard]] std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * header.biWidth + x];
    }
};

bool readPicture(int id, Picture& picture) {
    HRSRC found = FindResourceA(ownResources(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    if (found == nullptr) return false;
    HGLOBAL loaded = LoadResource(ownResources(), found);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
    if (bytes == nullptr || SizeofResource(ownResources(), found) < sizeof(BITMAPINFOHEADER)) return false;
    std::memcpy(&picture.header, bytes, sizeof picture.header);
    const BITMAPINFOHEADER& h = picture.header;
    if (h.biBitCount != 24 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight <= 0) return true;
    const std::size_t stride = (static_cast<std::size_t>(h.biWidth) * 3 + 3) & ~std::size_t{3};
    if (SizeofResource(ownResources(), found) < h.biSize + stride * h.biHeight) return false;
    const std::uint8_t* bits = bytes + h.biSize;
    picture.pixels.resize(static_cast<std::size_t>(h.biWidth) * h.biHeight);
    for (int y = 0; y < h.biHeight; ++y) {
        const std::uint8_t* row = bits + stride * (h.biHeight - 1 - y);  // bottom-up
        for (int x = 0; x < h.biWidth; ++x) {
            picture.pixels[static_cast<std::size_t>(y) * h.biWidth + x] =
                (std::uint32_t{row[3 * x + 2]} << 16) | (std::uint32_t{row[3 * x + 1]} << 8) | row[3 * x];
        }
    }
    return true;
}

// Pixels of a rectangle that glow in the warm accent: bright, and far more
// red than blue. Unlit chrome and grey labels have none.
int glowingPixels(const Picture& picture, const RECT& area) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const int red = static_cast<int>((picture.at(x, y) >> 16) & 0xFF);
            const int blue = static_cast<int>(picture.at(x, y) & 0xFF);
            count += red >= 200 && red - blue >= 80 ? 1 : 0;
        }
    }
    return count;
}

TEST(Resources, EveryBitmapLoadsAtItsLayoutSize) {
    for (const BitmapCase& c : kBitmaps) {
        SCOPED_TRACE(c.id);
        UniqueBitmap bitmap(LoadBitmapA(ownResources(), MAKEINTRESOURCEA(c.id)));
        ASSERT_TRUE(bitmap);
        const SIZE size = qlumen::win32::bitmapSize(bitmap.get());
        EXPECT_EQ(size.cx, c.width);
        EXPECT_EQ(size.cy, c.height);
    }
}

TEST(Resources, EveryBitmapIsStoredAsUncompressedTrueColour) {
    for (const BitmapCase& c : kBitmaps) {
        SCOPED_TRACE(c.id);
        Picture picture;
        ASSERT_TRUE(readPicture(c.id, picture));
        EXPECT_EQ(picture.header.biBitCount, 24);
        EXPECT_EQ(picture.header.biCompression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(picture.header.biWidth, c.width);
        EXPECT_EQ(picture.header.biHeight, c.height);  // positive: bottom-up
    }
}

// The frame composes its strip from the three pieces at any width: where
// they meet, the columns must be alike or the strip shows seams.
TEST(Resources, TitleStripPiecesJoinWithoutASeam) {
    Picture left, middle, right;
    ASSERT_TRUE(readPicture(IDB_STRIP_LEFT, left));
    ASSERT_TRUE(readPicture(IDB_STRIP_MIDDLE, middle));
    ASSERT_TRUE(readPicture(IDB_STRIP_RIGHT, right));
    for (int y = 0; y < 25; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(left.at(53, y), middle.at(0, y));
        EXPECT_EQ(right.at(0, y), middle.at(0, y));
    }
}

// State 1 of a bypass button and the lower half of the mode switch must read
// as "on" at a glance: lit in the accent, where the "off" picture is not.
TEST(Resources, OnPicturesAreLitAndOffPicturesAreNot) {
    struct LitCase {
        int id;
        RECT area;
        bool lit;
    };
    const LitCase cases[] = {
        {IDB_FRAME_BYPASS_ON, {0, 0, 19, 18}, true}, {IDB_FRAME_BYPASS_OFF, {0, 0, 19, 18}, false},
        {IDB_PAGE_BYPASS_ON, {0, 0, 102, 57}, true}, {IDB_PAGE_BYPASS_OFF, {0, 0, 102, 57}, false},
        {IDB_MODE_SWITCH, {0, 22, 47, 44}, true},    {IDB_MODE_SWITCH, {0, 0, 47, 22}, false},
    };
    for (const LitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << (c.lit ? " on" : " off"));
        Picture picture;
        ASSERT_TRUE(readPicture(c.id, picture));
        ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(picture.header.biWidth) * picture.header.biHeight);
        const int glowing = glowingPixels(picture, c.area);
        if (c.lit) {
            EXPECT_GE(glowing, 12);
        } else {
            EXPECT_EQ(glowing, 0);
        }
    }
}

struct MenuItemCase {
    const char* text;  // null: a separator
    UINT id;
};

TEST(Resources, FrameMenuHasOnePopupWithTheCommandsInOrder) {
    const MenuItemCase expected[] = {
        {"Bypass", ID_BYPASS},    {nullptr, 0}, {"Built-In Presets", ID_PRESETS}, {nullptr, 0},
        {"Close", ID_CLOSE},      {nullptr, 0}, {"ZOZIROZEDI", ID_MAKER},         {nullptr, 0},
        {"Open GUI", ID_OPENGUI},
    };
    UniqueMenu menu(LoadMenuA(ownResources(), MAKEINTRESOURCEA(IDR_FRAME_MENU)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(GetMenuItemCount(menu.get()), 1);
    HMENU popup = GetSubMenu(menu.get(), 0);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(std::size(expected)));
    for (UINT i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        char text[64] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = sizeof text;
        ASSERT_TRUE(GetMenuItemInfoA(popup, i, TRUE, &info));
        EXPECT_EQ(info.hSubMenu, nullptr);
        if (expected[i].text == nullptr) {
            EXPECT_TRUE(info.fType & MFT_SEPARATOR);
        } else {
            EXPECT_FALSE(info.fType & MFT_SEPARATOR);
            EXPECT_STREQ(text, expected[i].text);
            EXPECT_EQ(info.wID, expected[i].id);
        }
    }
}

// Reads a resource string field of a dialog template: 0 (none), 0xFFFF and
// an ordinal, or a zero-terminated UTF-16 string. Advances `at`.
std::wstring readField(const WORD*& at) {
    if (*at == 0xFFFF) {
        at += 2;
        return L"#ordinal";
    }
    std::wstring s;
    while (*at != 0)
        s += static_cast<wchar_t>(*at++);
    ++at;
    return s;
}

TEST(Resources, PageDialogIsAnEmptyChildWithTheShellFont) {
    HRSRC found =
        FindResourceA(ownResources(), MAKEINTRESOURCEA(IDD_PROPERTY_PAGE), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    ASSERT_NE(found, nullptr);
    const auto* words = static_cast<const WORD*>(LockResource(LoadResource(ownResources(), found)));
    ASSERT_NE(words, nullptr);

    DWORD style = 0;
    WORD controls = 0;
    short cx = 0, cy = 0;
    const WORD* at = nullptr;
    const bool extended = words[0] == 1 && words[1] == 0xFFFF;
    if (extended) {  // DLGTEMPLATEEX: version, signature, help id, ex style, style, count, x, y, cx, cy
        DWORD dword = 0;
        std::memcpy(&dword, words + 6, sizeof dword);
        style = dword;
        controls = words[8];
        cx = static_cast<short>(words[11]);
        cy = static_cast<short>(words[12]);
        at = words + 13;
    } else {
        DLGTEMPLATE header;
        std::memcpy(&header, words, sizeof header);
        style = header.style;
        controls = header.cdit;
        cx = header.cx;
        cy = header.cy;
        at = words + sizeof(DLGTEMPLATE) / sizeof(WORD);
    }
    EXPECT_EQ(style, static_cast<DWORD>(WS_CHILD | DS_SETFONT));
    EXPECT_EQ(controls, 0);
    EXPECT_EQ(cx, 147);
    EXPECT_EQ(cy, 122);

    EXPECT_EQ(readField(at), L"");  // no menu
    EXPECT_EQ(readField(at), L"");  // the standard dialog class
    EXPECT_EQ(readField(at), L"");  // no caption
    ASSERT_TRUE(style & DS_SETFONT);
    EXPECT_EQ(*at++, 8);    // points
    if (extended) at += 2;  // weight, italic and character set
    EXPECT_EQ(readField(at), L"MS Shell Dlg");
}

}  // namespace
