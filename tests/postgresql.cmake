# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# With a PostgreSQL server named when configuring, in libpq's form
#   TEMBREL_TEST_POSTGRES="host=127.0.0.1 port=5433 dbname=tembrel user=me" cmake ...
# (the password from PGPASSFILE or ~/.pgpass), these suites run a second time
# with their databases on that server. scripts/test.sh starts a server for them.
if(NOT DEFINED TEMBREL_TEST_POSTGRES)
  set(TEMBREL_TEST_POSTGRES "$ENV{TEMBREL_TEST_POSTGRES}")
endif()
set(TEMBREL_SERVER_SUITES tst_postgres tst_postgres_settings tst_postgres_names tst_recordform tst_recordform_writes tst_browse tst_browse_grid tst_browse_filter tst_browse_navigator tst_filemenu)
list(APPEND TEMBREL_SERVER_SUITES tst_browse_state)
list(APPEND TEMBREL_SERVER_SUITES tst_lockwait)
list(APPEND TEMBREL_SERVER_SUITES tst_navigator_writes)
list(APPEND TEMBREL_SERVER_SUITES tst_recordform_close)
list(APPEND TEMBREL_SERVER_SUITES tst_frenchorder)
list(APPEND TEMBREL_SERVER_SUITES tst_messages)
list(APPEND TEMBREL_SERVER_SUITES tst_postgres_reading)
list(APPEND TEMBREL_SERVER_SUITES tst_postgres_probe)
list(APPEND TEMBREL_SERVER_SUITES tst_database)
list(APPEND TEMBREL_SERVER_SUITES tst_filterwords)
if(TEMBREL_TEST_POSTGRES)
  foreach(suite IN LISTS TEMBREL_SERVER_SUITES)
    add_test(NAME ${suite}_postgresql COMMAND ${suite})
    set_tests_properties(${suite}_postgresql PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=${TEMBREL_TEST_PLATFORM};LC_ALL=C.UTF-8;XDG_CONFIG_HOME=${TEMBREL_TEST_CONFIG}/${suite}_postgresql;XDG_CACHE_HOME=${CMAKE_CURRENT_BINARY_DIR}/cache/${suite}_postgresql;TEMBREL_TEST_ENGINE=postgresql;TEMBREL_TEST_POSTGRES=${TEMBREL_TEST_POSTGRES}"
      FIXTURES_REQUIRED test_settings
      TIMEOUT 300)
  endforeach()
endif()
