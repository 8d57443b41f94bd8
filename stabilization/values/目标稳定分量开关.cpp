/*
 * Writes one character per switch; position alone tells them apart, so the order must stay.
 */
#include "stabilization/values/目标稳定分量开关.h"

namespace velmora {

std::string 目标稳定分量开关::标识串() const {
    std::string s;
    for (bool on : {平移稳定, 旋转稳定, 缩放稳定, 透视稳定, 填充边缘}) s += on ? '1' : '0';
    return s;
}

}  // namespace velmora
