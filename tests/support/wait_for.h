#pragma once
// A wait that fails the test: Qt's QTRY macros report to Qt Test's own bookkeeping and return
// silently under GoogleTest. Like every ASSERT it returns from the calling function on failure.

#include <gtest/gtest.h>

#include <QTest>

#define WAIT_FOR(cond, ms) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, ms)) << #cond
