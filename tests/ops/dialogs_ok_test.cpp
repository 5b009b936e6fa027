// The parameter dialogs' OK buttons: what they store, in which order, and
// when they close or refuse.
#include "ops/Blur1.h"
#include "ops/Comacorrect1.h"
#include "ops/Edge1.h"
#include "ops/Gamma1.h"
#include "ops/Gmcpanel1.h"
#include "ops/Sabachie1.h"
#include "tests/support/ScriptedSeam.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What one OK press did while the dialog was shown modally.
struct Outcome {
    // Set when ShowModal returned mrCancel, which these tests read as the dialog having closed
    // after OK.
    bool closed = false;
    QStringList messages;
    // Conversion errors reported through the seam, such as a field that is not a number.
    QStringList errors;
};

// Shows the dialog through the scripted seam, types the texts into its
// fields and presses OK once.
Outcome pressOk(forms::TDialogForm &form, const std::map<QString, QString> &fields)
{
    // onModal runs instead of a real modal loop. It fills each named QLineEdit, then clicks
    // Button1 once. Every name in fields must be a QLineEdit in the dialog.
    SeamScope scope;
    scope.seam.onModal = [&](QDialog *d) {
        for (const auto &[name, text] : fields)
            d->findChild<QLineEdit *>(name)->setText(text);
        d->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    };
    Outcome o;
    o.closed = forms::ShowModal(&form) == forms::mrCancel;
    // Only boxes of kind "message" count as messages. Errors are collected from the seam
    // separately.
    for (const ScriptedSeam::Box &b : scope.seam.boxes)
        if (b.kind == QStringLiteral("message"))
            o.messages << b.text;
    o.errors = scope.seam.errors();
    return o;
}

// The conversion-error texts for real and integer fields, with the typed text substituted at %1.
const QString kNotReal = QStringLiteral("'%1' は浮動小数点数ではありません");
const QString kNotInteger = QStringLiteral("'%1' は整数ではありません");

// Every program-wide value starts from a marker, so a value that was not
// stored shows.
class DialogOk : public testing::Test {
protected:
    // Sets each shared value to the -77 marker and the confirmation to 0. Loops over cases call
    // SetUp again, so each case starts from the markers.
    void SetUp() override
    {
        EdgeStrength = -77;
        BlurAmount = -77;
        SmearDirection = -77;
        FlowAmount = -77;
        SmoothingThreshold = -77;
        GuideMissConfirmed = 0;
    }
};

TEST_F(DialogOk, GammaAcceptsOnlyPositiveExponents)
{
    // 0 and negative exponents are refused with a message box, text that is not a number raises a
    // conversion error, and in every case the field keeps its text.
    struct Case {
        const char *text;
        bool closes;
        bool message;
        bool error;
    } const cases[] = {
        {"0.5", true, false, false}, {"1.0", true, false, false}, {"2", true, false, false}, {"0", false, true, false},
        {"-1", false, true, false},  {"x1", false, false, true},  {"", false, false, true},
    };
    for (const Case &c : cases) {
        TGMM dialog;
        const QString text = QString::fromUtf8(c.text);
        const Outcome o = pressOk(dialog, {{QStringLiteral("Edit1"), text}});
        EXPECT_EQ(o.closed, c.closes) << c.text;
        // The same refusal message is expected for both 0 and -1.
        EXPECT_EQ(o.messages, c.message ? QStringList{QStringLiteral("整数を入力してください")} : QStringList())
            << c.text;
        EXPECT_EQ(o.errors, c.error ? QStringList{kNotReal.arg(text)} : QStringList()) << c.text;
        EXPECT_EQ(dialog.Edit1->text(), text) << "the field keeps what was typed";
    }
}

// The edge and blur dialogs both store the parsed field before they check
// its range, and refuse a value outside it with their own message.
TEST_F(DialogOk, EdgeAndBlurStoreBeforeTheyCheckTheRange)
{
    struct Case {
        const char *text;
        bool closes;
        double stored; // -77: not stored
        bool error;
    };
    // Edge accepts 1.0 to 5.0 inclusive. Blur accepts values above 0 up to 10, so 0.01 and 10
    // close while 0 and 10.5 stay open, and a comma as decimal point is not a number.
    struct Dialog {
        const char *name;
        std::function<std::unique_ptr<forms::TDialogForm>()> make;
        const double *stored;
        QString refusal;
        std::vector<Case> cases;
    } const dialogs[] = {
        {"edge",
         [] { return std::make_unique<TEDG>(); },
         &EdgeStrength,
         QStringLiteral("1.0-5.0の数字を入力してください"),
         {{"1.0", true, 1.0, false},
          {"5.0", true, 5.0, false},
          {"3", true, 3.0, false},
          {"0.99", false, 0.99, false},
          {"5.01", false, 5.01, false},
          {"6", false, 6.0, false},
          {"-2", false, -2.0, false},
          {"abc", false, -77, true}}},
        {"blur",
         [] { return std::make_unique<TBLUR>(); },
         &BlurAmount,
         QStringLiteral("正の数字を入力してください"),
         {{"1.0", true, 1.0, false},
          {"10", true, 10.0, false},
          {"0.01", true, 0.01, false},
          {"0", false, 0.0, false},
          {"10.5", false, 10.5, false},
          {"-1", false, -1.0, false},
          {"1,5", false, -77, true}}},
    };
    // Because the parsed value is stored before the range check, an out-of-range value such as
    // 0.99 or 6 is stored even though the dialog stays open. Only text that fails to parse leaves
    // the marker in place.
    for (const Dialog &d : dialogs)
        for (const Case &c : d.cases) {
            SetUp();
            const std::unique_ptr<forms::TDialogForm> dialog = d.make();
            const QString text = QString::fromUtf8(c.text);
            const Outcome o = pressOk(*dialog, {{QStringLiteral("Edit1"), text}});
            EXPECT_EQ(o.closed, c.closes) << d.name << " " << c.text;
            EXPECT_EQ(*d.stored, c.stored) << d.name << " " << c.text;
            // A case that neither closes nor raises an error is a range refusal, and it shows the
            // dialog's own message.
            const bool refused = !c.closes && !c.error;
            EXPECT_EQ(o.messages, refused ? QStringList{d.refusal} : QStringList()) << d.name << " " << c.text;
            EXPECT_EQ(o.errors, c.error ? QStringList{kNotReal.arg(text)} : QStringList()) << d.name << " " << c.text;
        }
}

TEST_F(DialogOk, CancellerDefaultsStoreAllFourAndConfirm)
{
    // OK on untouched fields stores the defaults 0, 1, 0.2 and 0, and sets GuideMissConfirmed to
    // 1.
    TGMCPanel dialog;
    const Outcome o = pressOk(dialog, {});
    EXPECT_TRUE(o.closed);
    EXPECT_TRUE(o.messages.isEmpty());
    EXPECT_TRUE(o.errors.isEmpty());
    EXPECT_EQ(SmearDirection, 0);
    EXPECT_EQ(FlowAmount, 1);
    EXPECT_EQ(BlurAmount, 0.2);
    EXPECT_EQ(SmoothingThreshold, 0);
    EXPECT_EQ(GuideMissConfirmed, 1);
}

TEST_F(DialogOk, CancellerRaisesSmallBlurAmountsToTheMinimum)
{
    // A blur below 0.2 is raised to 0.2 and the field rewritten to "0.2". Values at or above 0.2
    // keep the typed text, so "0.20" stays as typed.
    struct Case {
        const char *typed;
        double stored;
        const char *shown;
    } const cases[] = {
        {"0.1", 0.2, "0.2"},   {"-3", 0.2, "0.2"},     {"0", 0.2, "0.2"},  {"0.2", 0.2, "0.2"},
        {"0.20", 0.2, "0.20"}, {"0.25", 0.25, "0.25"}, {"12", 12.0, "12"},
    };
    for (const Case &c : cases) {
        SetUp();
        TGMCPanel dialog;
        const Outcome o = pressOk(dialog, {{QStringLiteral("Edit3"), QString::fromUtf8(c.typed)}});
        EXPECT_TRUE(o.closed) << c.typed;
        EXPECT_EQ(BlurAmount, c.stored) << c.typed;
        EXPECT_EQ(dialog.Edit3->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
}

TEST_F(DialogOk, CancellerConversionErrorKeepsTheEarlierFieldsOnly)
{
    // The fields are converted in order from Edit1 to Edit4, each stored before the next is read.
    // The first failure stops the OK, so only earlier fields hold new values, and the threshold
    // and confirmation never change. In the last case, the raised blur of 0.2 is already stored
    // when 1e2 fails as an integer.
    struct Case {
        const char *name;
        std::map<QString, QString> fields;
        QString error;
        int direction, flow;
        double blur;
    } const cases[] = {
        {"direction", {{"Edit1", "4.5"}}, kNotInteger.arg("4.5"), -77, -77, -77},
        {"flow", {{"Edit1", "30"}, {"Edit2", "x"}}, kNotInteger.arg("x"), 30, -77, -77},
        {"blur", {{"Edit1", "30"}, {"Edit2", "2"}, {"Edit3", ""}}, kNotReal.arg(""), 30, 2, -77},
        {"threshold",
         {{"Edit1", "30"}, {"Edit2", "2"}, {"Edit3", "0.1"}, {"Edit4", "1e2"}},
         kNotInteger.arg("1e2"),
         30,
         2,
         0.2},
    };
    for (const Case &c : cases) {
        SetUp();
        TGMCPanel dialog;
        const Outcome o = pressOk(dialog, c.fields);
        EXPECT_FALSE(o.closed) << c.name;
        EXPECT_EQ(o.errors, QStringList{c.error}) << c.name;
        EXPECT_EQ(SmearDirection, c.direction) << c.name;
        EXPECT_EQ(FlowAmount, c.flow) << c.name;
        EXPECT_EQ(BlurAmount, c.blur) << c.name;
        EXPECT_EQ(SmoothingThreshold, -77) << c.name;
        EXPECT_EQ(GuideMissConfirmed, 0) << c.name;
    }
}

TEST_F(DialogOk, CancellerRefusesFlowAmountsAboveTheBound)
{
    const QString refused = QStringLiteral("流れ量には1000以下の整数を指定してください");
    EXPECT_EQ(TGMCPanel::FlowRefusalText, refused);
    struct Case {
        const char *typed;
        bool accepted;
    } const cases[] = {
        {"1000", true},  {"999", true},   {"0", true},      {"-5", true}, // the command refuses it
        {"1001", false}, {"3000", false}, {"10000", false}, {"2147483647", false},
    };
    // The flow amount is checked against the bound of 1000 before it is stored. 1000 itself
    // passes, and 0 and negatives pass because no lower bound is checked here.
    for (const Case &c : cases) {
        SetUp();
        TGMCPanel dialog;
        const Outcome o = pressOk(dialog, {{QStringLiteral("Edit1"), QStringLiteral("30")},
                                           {QStringLiteral("Edit2"), QString::fromUtf8(c.typed)},
                                           {QStringLiteral("Edit4"), QStringLiteral("7")}});
        EXPECT_EQ(o.closed, c.accepted) << c.typed;
        EXPECT_TRUE(o.errors.isEmpty()) << c.typed;
        // SmearDirection from Edit1 is stored before the flow check, so it holds 30 even when the
        // flow is refused.
        EXPECT_EQ(SmearDirection, 30) << c.typed;
        if (c.accepted) {
            EXPECT_TRUE(o.messages.isEmpty()) << c.typed;
            EXPECT_EQ(FlowAmount, QByteArray(c.typed).toInt()) << c.typed;
            EXPECT_EQ(SmoothingThreshold, 7) << c.typed;
            EXPECT_EQ(GuideMissConfirmed, 1) << c.typed;
        } else {
            // Neither the flow amount nor the fields after it are stored.
            EXPECT_EQ(o.messages, QStringList{refused}) << c.typed;
            EXPECT_EQ(FlowAmount, -77) << c.typed;
            EXPECT_EQ(BlurAmount, -77) << c.typed;
            EXPECT_EQ(SmoothingThreshold, -77) << c.typed;
            EXPECT_EQ(GuideMissConfirmed, 0) << c.typed;
        }
    }
    // After an OK that got through, a refused one leaves the earlier flow
    // amount in force for a later close of the dialog.
    TGMCPanel dialog;
    ASSERT_TRUE(pressOk(dialog, {{QStringLiteral("Edit2"), QStringLiteral("4")}}).closed);
    EXPECT_FALSE(pressOk(dialog, {{QStringLiteral("Edit2"), QStringLiteral("5000")}}).closed);
    EXPECT_EQ(FlowAmount, 4);
    EXPECT_EQ(GuideMissConfirmed, 1);
}

TEST_F(DialogOk, CancellerConfirmationStaysAfterALaterFailedOk)
{
    TGMCPanel dialog;
    ASSERT_TRUE(pressOk(dialog, {{QStringLiteral("Edit2"), QStringLiteral("-1")}}).closed); // no range test
    EXPECT_EQ(FlowAmount, -1);
    // A conversion failure in Edit1 leaves GuideMissConfirmed at the 1 set by the earlier
    // successful OK.
    EXPECT_FALSE(pressOk(dialog, {{QStringLiteral("Edit1"), QStringLiteral("?")}}).closed);
    EXPECT_EQ(GuideMissConfirmed, 1);
}

TEST_F(DialogOk, BlurAmountIsSharedByBothDialogs)
{
    // TBLUR and TGMCPanel store to the same BlurAmount, so the last OK wins, including a blur
    // entry refused for its range.
    TBLUR blur;
    TGMCPanel gmc;
    ASSERT_TRUE(pressOk(blur, {{QStringLiteral("Edit1"), QStringLiteral("3")}}).closed);
    EXPECT_EQ(BlurAmount, 3.0);
    ASSERT_TRUE(pressOk(gmc, {{QStringLiteral("Edit3"), QStringLiteral("0.7")}}).closed);
    EXPECT_EQ(BlurAmount, 0.7);
    EXPECT_FALSE(pressOk(blur, {{QStringLiteral("Edit1"), QStringLiteral("0")}}).closed);
    EXPECT_EQ(BlurAmount, 0.0) << "a refused entry stays in force";
}

TEST_F(DialogOk, StepAndComaDialogsCloseWithoutReadingTheirFields)
{
    // TSabachie closes on text that is not a number and raises no error, so OK does not convert
    // its field.
    TSabachie step;
    const Outcome s = pressOk(step, {{QStringLiteral("Edit1"), QStringLiteral("not a number")}});
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.errors.isEmpty());
    EXPECT_EQ(step.Edit1->text(), QStringLiteral("not a number"));

    TComaCorrect coma;
    const Outcome c = pressOk(coma, {{QStringLiteral("Edit1"), QStringLiteral("1.5")}});
    EXPECT_TRUE(c.closed);
    EXPECT_TRUE(c.errors.isEmpty());
    EXPECT_TRUE(c.messages.isEmpty());
    // The coma dialog's Edit3 stays empty, because OK writes nothing back to it.
    EXPECT_TRUE(coma.Edit3->text().isEmpty());
}

} // namespace
