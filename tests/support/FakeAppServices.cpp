#include "FakeAppServices.h"

FakeAppServices& FakeAppServices::instance()
{
    static FakeAppServices services;
    return services;
}
