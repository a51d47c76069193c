/*
 * demores.cpp - demores, a resource-only module: its string table (in
 * demores.rc) is all it holds.
 */
