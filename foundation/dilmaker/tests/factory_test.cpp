// The factory's answers per connection type.
#include <gtest/gtest.h>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilmaker/tqclassfactory.h"

// Checks what the class factory returns and what it does to the caller's pointer, for served,
// unserved and unknown connection types and for null arguments. It holds for any selection of
// built drivers, because the expected session pointer is taken from IsServed.
TEST(ClassFactory, AnswersPerConnectionType) {
  CTQClassFactory factory;
  // A made-up non-null address that is only compared, never dereferenced; it shows whether the
  // factory wrote to the pointer.
  CTQSession* keep = reinterpret_cast<CTQSession*>(0x1);
  EXPECT_EQ(factory.CreateTQSession(TQ_CONN_GROUPWISE, "x", "", "", keep), TQ_SUCCESS);
  EXPECT_EQ(keep, reinterpret_cast<CTQSession*>(0x1)) << "no driver: 0 and the pointer untouched";
  EXPECT_EQ(factory.CreateTQSession(TQ_CONN_SAP, "x", "", "", keep), TQ_NOT_SUPPORTED);
  EXPECT_EQ(factory.CreateTQSession(static_cast<TQConnectionType>(0), "x", "", "", keep), TQ_NOT_SUPPORTED);
  for (TQConnectionType t : {TQ_CONN_ODBC, TQ_CONN_EXCHANGE, TQ_CONN_NOTES}) {
    // Has to start as null, since a type without a driver returns TQ_SUCCESS and leaves it alone.
    CTQSession* s = nullptr;
    EXPECT_EQ(factory.CreateTQSession(t, "x", "", "", s), TQ_SUCCESS);
    EXPECT_EQ(s != nullptr, CTQClassFactory::IsServed(t)) << t;
    if (s) EXPECT_EQ(s->GetTQConnectionType(), t);
    factory.ReleaseTQSession(s);
    EXPECT_EQ(s, nullptr);
  }
  CTQSession* none = nullptr;
  CTQDatabase* db = nullptr;
  CTQAccessDef* def = nullptr;
  EXPECT_EQ(factory.ReleaseTQSession(none), TQ_SUCCESS);
  EXPECT_EQ(factory.ReleaseTQDatabase(db), TQ_SUCCESS);
  EXPECT_EQ(factory.ReleaseTQAccessDef(def), TQ_SUCCESS);
  // A missing session is not an error: the call succeeds and db stays null.
  EXPECT_EQ(factory.CreateTQDatabase(nullptr, TQ_ODBC_DSN, "", "", "", db), TQ_SUCCESS);
  EXPECT_EQ(db, nullptr);
  EXPECT_EQ(factory.CreateTQAccessDef(nullptr, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, "", def), TQ_SUCCESS);
  EXPECT_EQ(def, nullptr);
}
