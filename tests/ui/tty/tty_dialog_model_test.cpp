/*
 * Checks the text-terminal dialog model that stands in for the dialog's controls. It covers the
 * starting texts and enabled states, and combo-box-like lists whose selection and item data follow
 * deletions. It also covers selection stepping that wraps round, and shows that controls other
 * than the lists hold no list.
 */
#include "app/dialog_view.h"
#include "ui/tty/tty_dialog_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TtyDialogModel, StartsAsTheDialogTemplate)
{
    const CTtyDialogModel model;
    EXPECT_EQ(model.Text(IDC_STATIC_UPDATE_TO), L"Update to ");
    EXPECT_EQ(model.Text(IDC_STATIC_VERSION), L"N.A.");
    EXPECT_FALSE(model.IsEnabled(IDC_BUTTON_UPDATE));
    EXPECT_TRUE(model.IsEnabled(IDC_COMBO_DEVICE));
    EXPECT_EQ(model.ListCount(IDC_COMBO_DEVICE), 0);
    EXPECT_EQ(model.ListCurSel(IDC_COMBO_PACKAGE), -1);
    EXPECT_EQ(model.ListSelectedText(IDC_COMBO_PACKAGE), L"");
}

TEST(TtyDialogModel, ListsBehaveAsComboBoxesWhenItemsGo)
{
    CTtyDialogModel model;
    for (const wchar_t* psz : {L"VQ Display(0)", L"VQ Display(1)", L"VQ Display(2)"})
        model.ListAdd(IDC_COMBO_DEVICE, psz);
    model.ListSetData(IDC_COMBO_DEVICE, 2, 0x1234);
    model.ListSetCurSel(IDC_COMBO_DEVICE, 2);
    // Deleting index 0 shifts the later items down, so the selection at 2 becomes 1 and its data
    // 0x1234 moves with it to index 1.
    model.ListDelete(IDC_COMBO_DEVICE, 0);
    EXPECT_EQ(model.ListCurSel(IDC_COMBO_DEVICE), 1);
    EXPECT_EQ(model.ListData(IDC_COMBO_DEVICE, 1), 0x1234u);
    // Deleting the selected item leaves no selection (-1), an index past the end reads data 0, and
    // selecting 7 of a one-item list leaves -1.
    model.ListDelete(IDC_COMBO_DEVICE, 1);
    EXPECT_EQ(model.ListCurSel(IDC_COMBO_DEVICE), -1);
    EXPECT_EQ(model.ListData(IDC_COMBO_DEVICE, 5), 0u);
    model.ListSetCurSel(IDC_COMBO_DEVICE, 7);
    EXPECT_EQ(model.ListCurSel(IDC_COMBO_DEVICE), -1);
}

TEST(TtyDialogModel, SelectionStepsRoundAndOtherControlsHoldNoList)
{
    CTtyDialogModel model;
    model.ListAdd(IDC_COMBO_PACKAGE, L"a");
    model.ListAdd(IDC_COMBO_PACKAGE, L"b");
    std::vector<std::wstring> seen;
    for (int i = 0; i < 3; ++i) {
        model.ListSelectNext(IDC_COMBO_PACKAGE);
        seen.push_back(model.ListSelectedText(IDC_COMBO_PACKAGE));
    }
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"a", L"b", L"a"}));
    EXPECT_EQ(model.ListAdd(IDC_BUTTON_UPDATE, L"x"), -1);
    EXPECT_EQ(model.ListCount(IDC_BUTTON_UPDATE), 0);
    EXPECT_TRUE(model.ListTexts(IDC_COMBO_DEVICE).empty());
}

} // namespace
