/*
 * services.cpp - the service control manager program: one per machine
 * root, started by `machine svc boot`, ended by `machine svc shutdown`.
 */
#include "pl/scm.h"

int main() { return pl::scm::RunManagerProcess(); }
