/*
 * Checks toolkit behaviour: radio buttons that share a group vector, change notifications that
 * fire only when a value differs, and where the save dialog's default extension goes.
 */
#include <gtest/gtest.h>

#include "Controls.h"
#include "Dialogs.h"

TEST(RadioButton, CheckingOneUnchecksTheOthersOfItsGroup)
{
    auto group = std::make_shared<std::vector<TRadioButton*>>();
    TRadioButton a("A", 0, 0, 10, 10, "a", group), b("B", 0, 0, 10, 10, "b", group);
    a.SetChecked(true);
    b.SetChecked(true);
    EXPECT_FALSE(a.Checked());
    EXPECT_TRUE(b.Checked());
    b.SetChecked(false);
    EXPECT_FALSE(a.Checked());
}

TEST(Controls, ReportChangesOnlyWhenAValueChanges)
{
    TEdit edit("Edit1", 0, 0, 10, 10, "1");
    int n = 0;
    edit.OnModelChanged = [&] { ++n; };
    edit.SetText("1");
    edit.SetText("2");
    edit.SetEnabled(true);
    edit.SetEnabled(false);
    // Only SetText("2") and SetEnabled(false) change anything; re-setting "1" and enabling an
    // enabled edit do not notify.
    EXPECT_EQ(n, 2);
}

TEST(SaveDialog, DefaultExtensionGoesOnlyToABareName)
{
    EXPECT_EQ(AddDefaultExt("/tmp/out", "wav"), "/tmp/out.wav");
    EXPECT_EQ(AddDefaultExt("/tmp/out.txt", "wav"), "/tmp/out.txt");
    // A dot in a folder name is not taken as an extension.
    EXPECT_EQ(AddDefaultExt("/tmp/a.b/out", "wav"), "/tmp/a.b/out.wav");
}
