// The Notes data driver's classes, as the class factory creates them.
#pragma once
#include "drivers/notes/nsfaccessdef.h"
#include "drivers/notes/nsfdatabase.h"
#include "drivers/notes/nsfrecordset.h"
#include "drivers/notes/nsfsession.h"
#include "drivers/notes/nsftable.h"
