// token.txt follows the store about a second after a change, so an abnormal end loses at most that second.
#include "base/text.h"
#include "native/token_store.h"
#include "tests/unit/form_fixture.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

class TokenSaveTest : public test::FormFixture {
protected:
    std::string File() const { return ReadFileBytes(dir + "/token.txt").value_or("<missing>"); }
};

TEST_F(TokenSaveTest, AChangeReachesTheFileOneSecondLaterWithEveryChangeOfThatSecond) {
    SetTokenValue(form->tokens.get(), "tok_a", "1");
    host.advance(600);
    SetTokenValue(form->tokens.get(), "tok_b", "日本語");
    SetTokenValue(form->tokens.get(), "tok_A", "2");
    host.advance(399);
    EXPECT_EQ(File(), "<missing>");  // the second change did not push the save back
    host.advance(1);
    EXPECT_EQ(File(), "\xEF\xBB\xBFtok_A=2\r\ntok_b=日本語\r\n");
    EXPECT_FALSE(host.timerEnabled(TimerId::TokenSaveTimer));

    SetTokenValue(form->tokens.get(), "tok_b", "");
    host.advance(1000);
    EXPECT_EQ(File(), "\xEF\xBB\xBFtok_A=2\r\n");
}

TEST_F(TokenSaveTest, NamesThatAreNotTokensChangeNothingAndArmNothing) {
    SetTokenValue(form->tokens.get(), "Tok_a", "1");
    SetTokenValue(form->tokens.get(), "plain", "1");
    EXPECT_FALSE(host.timerEnabled(TimerId::TokenSaveTimer));
    host.advance(5000);
    EXPECT_EQ(File(), "<missing>");
}

TEST_F(TokenSaveTest, TheSaveIsNotHeldBackWhileAPageEvaluationWaits) {
    SetTokenValue(form->tokens.get(), "tok_a", "1");
    UseSocket();  // a browser that never answers: the evaluation waits its whole limit
    std::string seenDuringWait;
    host.onTimer = [&](TimerId id) {
        form->HandleTimer(id);
        if (id == TimerId::TokenSaveTimer) seenDuringWait = File();
    };
    EXPECT_THROW(form->session.EvaluateInPage("S", "x", true), std::runtime_error);
    EXPECT_EQ(seenDuringWait, "\xEF\xBB\xBFtok_a=1\r\n");
}

}  // namespace
}  // namespace gs
