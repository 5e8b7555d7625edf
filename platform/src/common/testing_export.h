// Functions of the test-control API are exported from the platform library
// under this decoration; their declarations are in platform/testing only.
#pragma once

#define VELMOR_TESTING_API __attribute__((visibility("default")))
