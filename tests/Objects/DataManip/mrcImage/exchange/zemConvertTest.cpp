#include "exchangeTestSupport.h"
