// The account page: sign-in, registration with its form rules, sign-out.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "WindowHarness.h"

namespace brenmark {
using namespace Qt::StringLiterals;
namespace {

using test::WaitFor;
using test::WindowTest;

// Matches the whole path exactly and counts over the server's entire request log, so a test can
// require exactly one call as well as none. Each comparison adds 0 or 1.
int RequestsTo(test::YggdrasilServer& accounts, const std::string& path) {
    int count = 0;
    for (const auto& request : accounts.Requests())
        count += request.Path == path;
    return count;
}

// The nick is typed with spaces around it to show that sign-in and the profile use the trimmed
// name, while the box keeps the text as typed. Both password boxes must end up empty.
TEST_F(WindowTest, SignInEmptiesThePasswordsAndGoesHome) {
    Open();
    ASSERT_TRUE(Shown("PageAccount"));
    Type("NickBox", u"  Steve_01 "_s);
    Type("PassBox", u"secret pass"_s);
    Click("LoginButton");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(service->LoggedIn());
    EXPECT_TRUE(Shown("PageHome"));
    EXPECT_TRUE(HasClass("NavHome", "active"));
    EXPECT_EQ(TextOf("PassBox"), u"");
    EXPECT_EQ(TextOf("Pass2Box"), u"");
    EXPECT_EQ(TextOf("NickBox"), u"  Steve_01 ");
    EXPECT_TRUE(Find("LoginButton")->isEnabled());
    EXPECT_EQ(TextOf("ProfileNick"), u"Steve_01");
    // The first eight digits of the account id that the fixture's constructor registers,
    // 0123456789abcdef and so on, after a hash sign.
    EXPECT_EQ(TextOf("ProfileSub"), u"#01234567");
    EXPECT_TRUE(Shown("LoggedInPanel"));
    EXPECT_FALSE(Shown("LoginPanel"));
    EXPECT_EQ(TextOf("LoggedNick"), u"Steve_01");

    // Signing out brings the form and the guest back.
    Click("LogoutButton");
    // Polls instead of checking at once, so the test does not depend on the panel changing inside
    // the click itself.
    ASSERT_TRUE(WaitFor([&] { return Shown("LoginPanel"); }));
    EXPECT_FALSE(service->LoggedIn());
    EXPECT_EQ(TextOf("ProfileNick"), u"Гость");
    EXPECT_EQ(TextOf("ProfileAvatar"), u"?");
    EXPECT_EQ(RequestsTo(community.Accounts(), "authserver/invalidate"), 1);
}

// The nick exists, so the refusal comes from the password alone. The typed password stays and the
// button is enabled again, which lets the player correct it and retry.
TEST_F(WindowTest, WrongPasswordStaysOnTheFormWithTheServersMessage) {
    Open();
    Type("NickBox", u"Steve_01"_s);
    Type("PassBox", u"wrong"_s);
    Click("LoginButton");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Shown("PageAccount"));
    EXPECT_TRUE(Shown("AuthError"));
    EXPECT_EQ(TextOf("AuthError"), u"Неверный ник или пароль");
    EXPECT_EQ(TextOf("PassBox"), u"wrong");
    EXPECT_TRUE(Find("LoginButton")->isEnabled());
}

TEST_F(WindowTest, RegistrationChecksTheRepeatBeforeAnyRequest) {
    Open();
    EXPECT_EQ(TextOf("LoginButton"), u"ВОЙТИ");  // the form's own text until the first switch
    Click("ToggleRegister");
    EXPECT_TRUE(Shown("Pass2Box"));
    EXPECT_EQ(TextOf("LoginButton"), u"Зарегистрироваться");
    EXPECT_EQ(TextOf("ToggleRegister"), u"Уже есть аккаунт? Войти");

    Type("NickBox", u"New_Player"_s);
    Type("PassBox", u"first pass"_s);
    Type("Pass2Box", u"other pass"_s);
    Click("LoginButton");
    EXPECT_EQ(TextOf("AuthError"), u"Пароли не совпадают");
    EXPECT_TRUE(Shown("AuthError"));
    // An untouched repeat box counts as different too.
    Type("Pass2Box", QString());
    Click("LoginButton");
    EXPECT_EQ(TextOf("AuthError"), u"Пароли не совпадают");
    // Settling first gives a request started by either refused click time to reach the log;
    // without it, the empty log would prove little.
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(community.Accounts().Requests().empty());

    // The refused attempts leave the nick and the first password in place, so correcting the
    // repeat is enough to submit.
    Type("Pass2Box", u"first pass"_s);
    Click("LoginButton");
    ASSERT_TRUE(Settle());
    // One registration request also signs the player in, with no second press of the button.
    EXPECT_EQ(RequestsTo(community.Accounts(), "api/launcher/auth/register"), 1);
    EXPECT_TRUE(service->LoggedIn());
    EXPECT_EQ(service->Settings().Nickname, "New_Player");
    // Back in sign-in mode, on the home page.
    EXPECT_FALSE(Shown("Pass2Box"));
    EXPECT_EQ(TextOf("LoginButton"), u"Войти");
    EXPECT_TRUE(Shown("PageHome"));
}

// The leftover repeat differs from the password, and an empty one would too, so sign-in could not
// succeed here if the repeat check ran in this mode.
TEST_F(WindowTest, ToggleTwiceReturnsToSignInAndAMismatchedRepeatIsIgnoredThere) {
    Open();
    Click("ToggleRegister");
    Type("Pass2Box", u"something else"_s);
    Click("ToggleRegister");
    EXPECT_EQ(TextOf("LoginButton"), u"Войти");
    EXPECT_EQ(TextOf("ToggleRegister"), u"Нет аккаунта? Регистрация");
    EXPECT_FALSE(Shown("Pass2Box"));
    Type("NickBox", u"Steve_01"_s);
    Type("PassBox", u"secret pass"_s);
    Click("LoginButton");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(service->LoggedIn());
    EXPECT_EQ(RequestsTo(community.Accounts(), "api/launcher/auth/register"), 0);
}

}  // namespace
}  // namespace brenmark
